// Layout groups: arrange a widget's children in a column, a row or a grid, with padding,
// spacing, alignment and child sizing. A group drives its children's anchors and offsets (they
// are anchored to the owner's top-left corner and placed there), so a child of a group is
// positioned by the group alone; children with `layout.ignoreLayout` or inactive ones are left
// alone.
#pragma once

#include <vector>

#include "engine/ui/types.h"
#include "engine/ui/widget.h"

namespace engine::ui {

class LayoutGroup {
 public:
  virtual ~LayoutGroup() = default;
  virtual std::string_view typeName() const = 0;

  Insets padding;
  /// Where the children sit when they leave room: (0, 1) top-left … (1, 0) bottom-right.
  Vec2 childAlignment{0, 1};

  /// The owner's needs along an axis (padding and spacing included).
  virtual SizeInfo measure(const Widget& owner, Axis axis, float crossSize,
                           const LayoutContext& ctx) const = 0;
  /// Sets the children's anchors and offsets inside the owner's rect.
  virtual void arrange(Widget& owner, const LayoutContext& ctx) const = 0;

 protected:
  /// The children the group arranges: active, not ignoring layout.
  static bool takesPart(const Widget& child) {
    return child.activeSelf() && !child.layout.ignoreLayout;
  }
  /// Places a child at (x, top) below the owner's top-left corner, w × h.
  static void setChildRect(Widget& child, float x, float top, float w, float h);
};

/// A column (Vertical) or a row (Horizontal) of children.
class LinearLayoutGroup : public LayoutGroup {
 public:
  explicit LinearLayoutGroup(Axis axis);
  std::string_view typeName() const override;

  Axis axis;
  float spacing = 0;
  /// The group sets the children's size along each axis (otherwise each keeps its own).
  bool controlWidth = true;
  bool controlHeight = true;
  /// Children take up the spare room along an axis (as if flexible).
  bool expandWidth;
  bool expandHeight;
  /// Lays the children out from the last one.
  bool reverse = false;

  SizeInfo measure(const Widget& owner, Axis axis, float crossSize,
                   const LayoutContext& ctx) const override;
  void arrange(Widget& owner, const LayoutContext& ctx) const override;

 private:
  bool controls(Axis a) const { return a == Axis::Horizontal ? controlWidth : controlHeight; }
  bool expands(Axis a) const { return a == Axis::Horizontal ? expandWidth : expandHeight; }
  struct Slot {
    float cross = 0;
    SizeInfo main;
    float size = 0;
  };
  // The size a child gets on the cross axis inside `inner` (< 0: its preferred size);
  // `mainSize` is its size along the group's axis when known.
  float crossChildSize(const Widget& child, float inner, float mainSize,
                       const LayoutContext& ctx) const;
  SizeInfo childInfo(const Widget& child, Axis a, float cross, const LayoutContext& ctx) const;
  // Sizes of the children along and across the axis; `used` gets the length they take.
  std::vector<Slot> solve(const std::vector<const Widget*>& kids, float innerMain, float innerCross,
                          const LayoutContext& ctx, float& used) const;
};

class VerticalLayoutGroup : public LinearLayoutGroup {
 public:
  VerticalLayoutGroup() : LinearLayoutGroup(Axis::Vertical) {}
};

class HorizontalLayoutGroup : public LinearLayoutGroup {
 public:
  HorizontalLayoutGroup() : LinearLayoutGroup(Axis::Horizontal) {}
};

/// Children in cells of one size, filled row by row from the top-left.
class GridLayoutGroup : public LayoutGroup {
 public:
  enum class Constraint { Flexible, FixedColumnCount, FixedRowCount };
  std::string_view typeName() const override { return "Grid"; }

  Vec2 cellSize{100, 100};
  Vec2 spacing{0, 0};
  Constraint constraint = Constraint::Flexible;
  int constraintCount = 2;

  /// Columns and rows for `count` children in a rect `width` wide (Flexible fits the width).
  void cellCounts(int count, float width, int& columns, int& rows) const;

  SizeInfo measure(const Widget& owner, Axis axis, float crossSize,
                   const LayoutContext& ctx) const override;
  void arrange(Widget& owner, const LayoutContext& ctx) const override;
};

}  // namespace engine::ui

namespace engine::ui {

/// A container whose children sit in a grid: a widget with a grid group installed.
class GridLayout : public Widget {
 public:
  explicit GridLayout(std::string name = {}) : Widget(std::move(name)) {
    grid_ = &setLayoutGroup<GridLayoutGroup>();
  }
  std::string_view typeName() const override { return "GridLayout"; }
  GridLayoutGroup& grid() const { return *grid_; }
  /// A fixed number of columns.
  void setColumns(int n) {
    grid_->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    grid_->constraintCount = n;
  }
  int columns() const { return grid_->constraintCount; }

 private:
  GridLayoutGroup* grid_;
};

}  // namespace engine::ui
