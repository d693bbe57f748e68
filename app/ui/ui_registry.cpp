// Reading the app's components from layout files: numbers, flags, colours and references to
// widgets of the panel (resolved once the whole tree is built).
#include "app/ui/ui_registry.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ui/layout_helpers.h"
#include "app/ui/scroll_dots.h"
#include "app/ui/scroll_helpers.h"
#include "app/ui/toggle_helpers.h"

namespace kavro {

using engine::Result;
using engine::ui::LoadScope;
using engine::ui::Widget;
namespace json = engine::json;

namespace {

// A component's members by name; anything else in the node is an error naming it.
class Fields {
 public:
  // Keeps references only, so the node, the path and the scope must outlive this object.
  // component() creates it, binds it and reads it within one call.
  Fields(Widget& w, const json::Node& node, const std::string& path, LoadScope& scope)
      : w_(w), node_(node), path_(path), scope_(scope) {}

  // Only registers a reader; out is written when read() meets the key. A key absent from the node
  // leaves out at the component's own default. The other binders work the same way, and each
  // returns *this so that calls can be chained.
  Fields& number(std::string_view key, float& out) {
    readers_[std::string(key)] = [&out, this](const json::Node& v,
                                              const std::string& p) -> Result<void> {
      if (v.isNumber()) {
        out = static_cast<float>(v.asDouble());
        return {};
      }
      // A string is taken as the name of a theme number. With no theme, or a name the theme does
      // not have, control falls through to the error below.
      if (v.isString() && scope_.theme())
        if (auto n = scope_.theme()->number(v.asStringView())) {
          out = *n;
          return {};
        }
      return scope_.error(p, "expected a number");
    };
    return *this;
  }
  Fields& integer(std::string_view key, int& out) {
    readers_[std::string(key)] = [&out, this](const json::Node& v,
                                              const std::string& p) -> Result<void> {
      // Both ends are allowed: 0 and 1000 pass, -1 and 1001 are errors. The check also guarantees
      // that the cast to int below loses nothing.
      if (!v.isInteger() || v.asInt() < 0 || v.asInt() > 1000)
        return scope_.error(p, "expected a whole number 0 … 1000");
      out = static_cast<int>(v.asInt());
      return {};
    };
    return *this;
  }
  Fields& flag(std::string_view key, bool& out) {
    readers_[std::string(key)] = [&out, this](const json::Node& v,
                                              const std::string& p) -> Result<void> {
      if (!v.isBool()) return scope_.error(p, "expected true or false");
      out = v.asBool();
      return {};
    };
    return *this;
  }
  Fields& color(std::string_view key, engine::ui::Color& out) {
    readers_[std::string(key)] = [&out, this](const json::Node& v,
                                              const std::string& p) -> Result<void> {
      std::optional<engine::ui::Color> c;
      // With a theme loaded the string goes to the theme's lookup; without one it is read as a hex
      // colour. Any other kind of value leaves c empty, so the single check below covers every
      // failure.
      if (v.isString())
        c = scope_.theme() ? scope_.theme()->color(v.asStringView())
                           : engine::ui::Color::fromHex(v.asStringView());
      if (!c) return scope_.error(p, "expected a theme colour or \"#RRGGBB\"");
      out = *c;
      return {};
    };
    return *this;
  }
  /// A widget of the panel by name, as T (the widget itself, or what `pick` finds on it).
  template <class T>
  Fields& ref(std::string_view key, T*& out, std::function<T*(Widget&)> pick = {}) {
    readers_[std::string(key)] = [&out, pick, this](const json::Node& v,
                                                    const std::string& p) -> Result<void> {
      if (!v.isString()) return scope_.error(p, "expected a widget name");
      const std::string name = v.asString();
      // The step queued below runs once the tree is built, when this Fields object is gone. It
      // therefore must not capture this: it takes the scope by reference and the name and path by
      // value. out refers to a member of the component, which has to exist still at that point.
      LoadScope& scope = scope_;
      scope.later([&out, pick, name, p, &scope](Widget& root) -> Result<void> {
        auto w = scope.widget(root, name, p);
        if (!w) return w.error();
        // pick serves targets that are not widgets themselves, such as a layout group or another
        // component on the named widget. A null from either way becomes an error at this field's
        // path.
        T* t = pick ? pick(**w) : dynamic_cast<T*>(*w);
        if (!t) return scope.error(p, "\"" + name + "\" is not what this field needs");
        out = t;
        return {};
      });
      // Success here means only that the value is a string. A name that matches no widget is
      // reported later, by the queued step.
      return {};
    };
    return *this;
  }
  Fields& refs(std::string_view key, std::vector<Widget*>& out) {
    readers_[std::string(key)] = [&out, this](const json::Node& v,
                                              const std::string& p) -> Result<void> {
      if (!v.isArray()) return scope_.error(p, "expected an array of widget names");
      // Each name gets a queued step of its own, which appends to out. Whatever the vector held
      // before stays in it.
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v.at(i).isString()) return scope_.error(p, "expected an array of widget names");
        const std::string name = v.at(i).asString();
        // The index goes into the path, so a bad second name is reported at, for example,
        // "activeGraphics[1]".
        const std::string at = p + "[" + std::to_string(i) + "]";
        LoadScope& scope = scope_;
        scope.later([&out, name, at, &scope](Widget& root) -> Result<void> {
          auto w = scope.widget(root, name, at);
          if (!w) return w.error();
          out.push_back(*w);
          return {};
        });
      }
      return {};
    };
    return *this;
  }

  // Goes through the members present in the node and hands each to its reader. The first failure
  // ends the pass, and fields written before it keep their new values. A bound field missing from
  // the node is no error.
  Result<void> read() {
    for (auto [k, v] : node_.members()) {
      // No reader is bound for "type", so without this skip it would be refused as an unknown
      // member.
      if (k == "type") continue;
      const std::string p = path_ + "." + std::string(k);
      auto it = readers_.find(std::string(k));
      if (it == readers_.end()) return scope_.error(p, "unknown member");
      auto r = it->second(v, p);
      if (!r) return r;
    }
    return {};
  }

 private:
  Widget& w_;
  const json::Node& node_;
  const std::string& path_;
  LoadScope& scope_;
  // The readers capture this and references to the component's fields. A copied or moved Fields
  // would carry readers still pointing at the old object, so it has to stay where it was built.
  std::map<std::string, std::function<Result<void>(const json::Node&, const std::string&)>>
      readers_;
};

// A layout group hangs on a widget and is not one, so ref() needs this as its pick. It gives null
// when the widget has no group or one of another kind, and ref() turns that into an error.
engine::ui::GridLayoutGroup* gridOf(Widget& w) {
  return dynamic_cast<engine::ui::GridLayoutGroup*>(w.layoutGroup());
}
engine::ui::LinearLayoutGroup* linearOf(Widget& w) {
  return dynamic_cast<engine::ui::LinearLayoutGroup*>(w.layoutGroup());
}

// Ties a component type to its name in layout files. bind lists the fields of C, and the loader
// callback built here runs once for each such node.
template <class C, class Bind>
void component(engine::ui::LayoutLoader& l, std::string name, Bind bind) {
  // The callback outlives this call, so it holds its own copy of bind.
  l.registerComponent(std::move(name),
                      [bind](Widget& w, const json::Node& node, const std::string& path,
                             LoadScope& scope) -> Result<void> {
                        // Attached before anything is read, because the readers write straight
                        // into the component. If read() fails, the component is already on the
                        // widget with some of its fields set.
                        C& c = w.attach<C>();
                        Fields f(w, node, path, scope);
                        // Binding must come before read(), which refuses each key that has no
                        // reader yet.
                        bind(c, f);
                        return f.read();
                      });
}

}  // namespace

// The strings below are what layout files write, for types and fields alike. Renaming one makes
// files that use the old name fail to load; a new field of a component stays out of their reach
// until it is bound here.
void RegisterAppUi(engine::ui::LayoutLoader& l) {
  l.registerWidget("InertialScrollRect", [] { return std::make_unique<InertialScrollRect>(); });
  l.registerWidget("ScrollRectEx", [] { return std::make_unique<ScrollRectEx>(); });

  // adjustImageSize names a widget, and the pick then takes the AdjustImageSize component from it.
  // As this happens after the tree is built, that widget may come later in the file.
  component<AdjustHeaderPanel>(l, "AdjustHeaderPanel", [](AdjustHeaderPanel& c, Fields& f) {
    f.ref<Widget>("headerPanel", c.headerPanel)
        .ref<Widget>("mainPanel", c.mainPanel)
        .number("minMargin", c.minMargin)
        .ref<AdjustImageSize>("adjustImageSize", c.adjustImageSize,
                              [](Widget& w) { return w.get<AdjustImageSize>(); })
        .number("portraitMobile", c.portraitMobile)
        .number("portraitUltraWide", c.portraitUltraWide)
        .number("portraitTablet", c.portraitTablet)
        .number("landscapeMobile", c.landscapeMobile)
        .number("landscapeUltraWide", c.landscapeUltraWide)
        .number("landscapeTablet", c.landscapeTablet);
  });
  component<AdjustImageSize>(l, "AdjustImageSize", [](AdjustImageSize& c, Fields& f) {
    f.ref<Widget>("baseTransform", c.baseTransform).ref<engine::ui::Image>("image", c.image);
  });
  // The column counts go through integer(), so a fraction or a negative count is refused on
  // loading. grid is given as the name of the widget that carries the grid layout group.
  component<AdjustGridLayoutCellSize>(
      l, "AdjustGridLayoutCellSize", [](AdjustGridLayoutCellSize& c, Fields& f) {
        f.ref<Widget>("baseTransform", c.baseTransform)
            .integer("columnsPortraitMobile", c.columnsPortraitMobile)
            .integer("columnsLandscapeMobile", c.columnsLandscapeMobile)
            .integer("columnsPortraitTablet", c.columnsPortraitTablet)
            .integer("columnsLandscapeTablet", c.columnsLandscapeTablet)
            .flag("expand", c.expand)
            .flag("ratioMode", c.ratioMode)
            .number("cellRatio", c.cellRatio)
            .ref<engine::ui::GridLayoutGroup>("grid", c.grid, gridOf);
      });
  // Binds no column counts, so a node copied from AdjustGridLayoutCellSize with its columns keys
  // fails as having unknown members.
  component<AdjustAnimationsGridLayout>(
      l, "AdjustAnimationsGridLayout", [](AdjustAnimationsGridLayout& c, Fields& f) {
        f.ref<Widget>("baseTransform", c.baseTransform)
            .flag("expand", c.expand)
            .flag("ratioMode", c.ratioMode)
            .number("cellRatio", c.cellRatio)
            .ref<engine::ui::GridLayoutGroup>("grid", c.grid, gridOf);
      });
  // number() checks no range, so the percentages reach the component just as the file gives them.
  component<SplitPanelViewPresenter>(
      l, "SplitPanelViewPresenter", [](SplitPanelViewPresenter& c, Fields& f) {
        f.number("panel1PercentPortrait", c.panel1PercentPortrait)
            .number("panel1PercentLandscapeMobile", c.panel1PercentLandscapeMobile)
            .number("panel1PercentLandscapeTablet", c.panel1PercentLandscapeTablet)
            .ref<Widget>("panel1", c.panel1)
            .ref<Widget>("panel2", c.panel2)
            .flag("inverse", c.inverse)
            .flag("adjustMargins", c.adjustMargins);
      });
  component<CanvasScalerController>(l, "CanvasScalerController",
                                    [](CanvasScalerController& c, Fields& f) {
                                      f.number("portrait", c.portrait)
                                          .number("portraitUltraWide", c.portraitUltraWide)
                                          .number("landscapeMobile", c.landscapeMobile)
                                          .number("landscapeUltraWide", c.landscapeUltraWide)
                                          .number("landscapeTablet", c.landscapeTablet);
                                    });
  // Both groups are given by widget name but need different kinds: levelsGroup a grid,
  // verticalLayoutGroup a linear group. Swapping the two names gives an error, not a wrong cast.
  component<UpdateAchievementsGridLayout>(
      l, "UpdateAchievementsGridLayout", [](UpdateAchievementsGridLayout& c, Fields& f) {
        f.ref<Widget>("userPanel", c.userPanel)
            .ref<engine::ui::GridLayoutGroup>("levelsGroup", c.levelsGroup, gridOf)
            .ref<engine::ui::LinearLayoutGroup>("verticalLayoutGroup", c.verticalLayoutGroup,
                                                linearOf);
      });
  component<MultiGraphicToggle>(l, "MultiGraphicToggle", [](MultiGraphicToggle& c, Fields& f) {
    f.refs("defaultGraphics", c.defaultGraphics)
        .refs("activeGraphics", c.activeGraphics)
        .flag("togglesActive", c.togglesActive);
  });
  // The toggle itself is not a field here: awake() takes it from the widget the component sits on.
  // The same holds for MultiGraphicToggle.
  component<ToggleController>(l, "ToggleController", [](ToggleController& c, Fields& f) {
    f.ref<Widget>("activateImage", c.activateImage)
        .ref<Widget>("desactivateImage", c.desactivateImage);
  });
  // A flag left out stays false, so the file has to name each platform on which the widget is to
  // show.
  component<ShowInPlatform>(l, "ShowInPlatform", [](ShowInPlatform& c, Fields& f) {
    f.flag("iOS", c.iOS).flag("android", c.android).flag("OSX", c.OSX).flag("windows", c.windows);
  });
  // Only the colours come from the file. The dot template is a function and the dots are made at
  // run time, so code supplies those.
  component<ScrollDotsController>(
      l, "ScrollDotsController", [](ScrollDotsController& c, Fields& f) {
        f.color("selectedColor", c.selectedColor).color("unselectedColor", c.unselectedColor);
      });
}

}  // namespace kavro
