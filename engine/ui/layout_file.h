// Panels as data: a layout file (assets/ui/<panel>.json) holds a panel's widget tree with its
// anchors, offsets, sizes, style names and texts, the templates its lists are built from and its
// tweens by id. The loader builds the tree; presenters find the widgets by name and never
// position anything. Every mistake is an error naming the file and the member:
// "home.json: root.children[2].anchorMin: expected [x, y]".
//
//   {
//     "root": {"type": "Widget", "name": "homePanel", "anchor": "stretch", "children": [
//       {"type": "Text", "name": "titleText", "anchor": "top-left", "pos": [40, -40],
//        "size": [600, 48], "textStyle": "title", "term": "HOME_TITLE"},
//       {"type": "ScrollView", "name": "list", "anchor": "stretch", "margin": [40, 120, 40, 40],
//        "children": [{"type": "Widget", "name": "content", "anchor": "stretch-top",
//                      "sizeToContent": "height",
//                      "layoutGroup": {"type": "vertical", "spacing": 12}}]}
//     ]},
//     "templates": {"row": {"type": "Button", "style": "row", "layout": {"preferredHeight": 64}}},
//     "tweens": {"ShowPanel": {"activate": "homePanel", "tracks": [
//       {"target": "homePanel", "move": [[0, -40], [0, 0]], "motion": "panelIn"}]}}
//   }
//
// A node may start from a template ("use": "row") and override its members. Types beyond the
// engine's, and components, come from registries the app fills (the layout and scroll helpers).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/ui/theme.h"
#include "engine/ui/tween.h"
#include "engine/ui/widget.h"

namespace engine::ui {

class Panel;

/// A named anchor of the layout files ("top-left", "stretch", ...): anchors and pivot together.
struct AnchorPreset {
  std::string_view name;
  Vec2 min, max, pivot;
};
/// The preset of that name, or null.
const AnchorPreset* anchorPreset(std::string_view name);

/// What a component or widget reader gets while a file is read.
class LoadScope {
 public:
  /// "home.json: root.children[2].components[0].headerPanel: …"
  Error error(std::string_view path, std::string_view what) const;
  /// Runs once the whole tree is built (references to widgets by name resolve there).
  void later(std::function<Result<void>(Widget& root)> fn) { later_.push_back(std::move(fn)); }
  /// A widget of the panel by name, for `later` calls; an error naming the path when absent.
  Result<Widget*> widget(Widget& root, std::string_view name, std::string_view path) const;
  const Theme* theme() const { return theme_; }

 private:
  friend class LayoutLoader;
  friend class Panel;
  std::string file_;
  const Theme* theme_ = nullptr;
  std::vector<std::function<Result<void>(Widget&)>> later_;
};

/// Reads one member of a node, or says it is not one of its own: readers of app types and
/// components answer for their own members.
enum class Read { Mine, NotMine };
using MemberReader =
    std::function<Result<Read>(Widget& w, std::string_view key, const json::Node& value,
                               const std::string& path, LoadScope& scope)>;

class LayoutLoader {
 public:
  LayoutLoader();

  /// A widget type of the app: made by `make`; its own members read by `read` (the members of
  /// the engine types it derives from are read as theirs).
  void registerWidget(std::string type, std::function<std::unique_ptr<Widget>()> make,
                      MemberReader read = {});
  /// A component type: `attach` puts it on the widget and reads its members from the node.
  using ComponentReader = std::function<Result<void>(Widget& w, const json::Node& node,
                                                     const std::string& path, LoadScope& scope)>;
  void registerComponent(std::string type, ComponentReader attach);

  /// Where styles and theme tokens come from (applied to the tree as it loads).
  const Theme* theme = nullptr;
  /// Texts by term ("term": "REWIND"); without it the term itself shows.
  std::function<std::string(std::string_view term)> translate;
  /// A picture's size in pixels by name, for images that fit their picture.
  std::function<std::optional<Vec2>(std::string_view sprite)> pictureSize;

  Result<std::unique_ptr<Panel>> load(const std::filesystem::path& file) const;
  Result<std::unique_ptr<Panel>> parse(std::string_view json, std::string_view fileName) const;

  /// Builds one node (a template's) under `parent`; used by Panel::instantiate.
  Result<Widget*> build(const json::Node& node, Widget& parent, const std::string& path,
                        LoadScope& scope,
                        const std::map<std::string, json::Node, std::less<>>& templates) const;

 private:
  Result<std::unique_ptr<Widget>> make(
      const json::Node& node, const std::string& path, LoadScope& scope,
      const std::map<std::string, json::Node, std::less<>>& templates, int depth) const;
  Result<void> applyMembers(Widget& w, const json::Node& node, const std::string& path,
                            LoadScope& scope,
                            const std::map<std::string, json::Node, std::less<>>& templates,
                            const std::string& type, int depth) const;
  struct Registered {
    std::function<std::unique_ptr<Widget>()> make;
    MemberReader read;
  };
  std::map<std::string, Registered, std::less<>> widgets_;
  std::map<std::string, ComponentReader, std::less<>> components_;
};

/// A loaded panel: its tree (until taken), its tweens, its templates.
class Panel {
 public:
  Widget& root() { return *root_; }
  /// Hands the tree over (to a canvas); the panel keeps its templates and tweens.
  std::unique_ptr<Widget> takeRoot() { return std::move(root_); }
  Tweens& tweens() { return *tweens_; }
  const std::string& fileName() const { return file_; }

  /// A new widget from a template, added under `parent`.
  Result<Widget*> instantiate(std::string_view templateName, Widget& parent);
  bool hasTemplate(std::string_view name) const { return templates_.count(name) != 0; }

  /// The widget a presenter needs by name and type; an error naming the file when it is
  /// missing or of another type.
  template <class W>
  Result<W*> require(Widget& root, std::string_view name) const {
    Widget* w = root.find(name);
    if (!w) return fail(file_ + ": no widget named \"" + std::string(name) + "\"");
    auto* typed = dynamic_cast<W*>(w);
    if (!typed)
      return fail(file_ + ": \"" + std::string(name) + "\" is a " + std::string(w->typeName()));
    return typed;
  }

 private:
  friend class LayoutLoader;
  const LayoutLoader* loader_ = nullptr;
  std::string file_;
  std::shared_ptr<json::Document> doc_;
  std::map<std::string, json::Node, std::less<>> templates_;
  std::unique_ptr<Widget> root_;
  std::unique_ptr<Tweens> tweens_ = std::make_unique<Tweens>();
  int instances_ = 0;
};

/// Watches files for changes by their modification time (hot reload of layouts and the theme
/// while the app runs); poll it now and then.
class FileWatcher {
 public:
  void watch(const std::filesystem::path& file);
  /// The files that changed since the last poll (or since they were first watched).
  std::vector<std::filesystem::path> poll();

 private:
  std::map<std::filesystem::path, std::filesystem::file_time_type> files_;
};

}  // namespace engine::ui
