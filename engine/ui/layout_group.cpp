// Layout groups: measuring and arranging columns, rows and grids.
#include "engine/ui/layout_group.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::ui {

// Turns a widget's participating children into rects, using y-up offsets hung from the owner's
// top-left corner. In both group kinds, measure reports a minimum, a preferred size and a flexible
// weight for one axis, while arrange reads the owner's final rect and writes each child's anchors
// and offsets. The linear group sends its height measuring and its arranging through solve, which
// deals out room along the main axis; the grid derives both from cellCounts. No results are kept
// between calls, so the two passes agree only because they share these helpers. Widths come first,
// since a child's height may depend on its width.
void LayoutGroup::setChildRect(Widget& child, float x, float top, float w, float h) {
  // With both anchors on the same point the child never stretches with its parent, so the offsets
  // alone give its size.
  child.anchorMin = child.anchorMax = {0, 1};
  // For top 10 and height 20 the vertical offsets run from -30 to -10, because y grows upward.
  child.offsetMin = {x, -top - h};
  child.offsetMax = {x + w, -top};
}

// By default only the cross axis expands: a column's children fill its width, a row's children
// fill its height.
LinearLayoutGroup::LinearLayoutGroup(Axis a)
    : axis(a), expandWidth(a == Axis::Vertical), expandHeight(a == Axis::Horizontal) {}

std::string_view LinearLayoutGroup::typeName() const {
  return axis == Axis::Vertical ? "Vertical" : "Horizontal";
}

// The control and expand flags become sizes here, so solve, crossChildSize and measure all see a
// child the same way.
SizeInfo LinearLayoutGroup::childInfo(const Widget& child, Axis a, float cross,
                                      const LayoutContext& ctx) const {
  if (!controls(a)) {
    // A child that keeps its own size needs exactly that size.
    const Vec2 own = child.sizeDelta();
    const float s = a == Axis::Horizontal ? own.x : own.y;
    // Minimum equals preferred and the weight is zero, so the child adds the same fixed length to
    // both totals.
    return {s, s, 0};
  }
  SizeInfo s = child.sizeInfo(a, cross, ctx);
  // The floor of 1 keeps a larger weight: a child with weight 3 still takes three times the share
  // of a plain one.
  if (expands(a)) s.flexible = std::max(s.flexible, 1.0f);
  return s;
}

float LinearLayoutGroup::crossChildSize(const Widget& child, float inner, float mainSize,
                                        const LayoutContext& ctx) const {
  const Axis cross = axis == Axis::Vertical ? Axis::Horizontal : Axis::Vertical;
  // A row's child is asked for its height at the width it got.
  const SizeInfo s = childInfo(child, cross, axis == Axis::Horizontal ? mainSize : -1, ctx);
  // A negative inner means the room is unknown, so there is nothing to fit into.
  if (!controls(cross) || inner < 0) return s.preferred;
  // With a minimum of 50 and a preferred size of 120, an inner of 200 gives a rigid child 120 and
  // a flexible one 200; an inner of 30 gives both 50. The max on the upper bound keeps it from
  // falling below the lower one, which std::clamp requires.
  return std::clamp(inner, s.min, s.flexible > 0 ? std::max(inner, s.min) : s.preferred);
}

// Works in two passes: the first collects every child's needs and the totals, the second deals out
// the room from them. Slots come back in the order of kids, so callers can pair them by index. A
// negative innerMain asks for preferred sizes.
std::vector<LinearLayoutGroup::Slot> LinearLayoutGroup::solve(
    const std::vector<const Widget*>& kids, float innerMain, float innerCross,
    const LayoutContext& ctx, float& used) const {
  const bool vertical = axis == Axis::Vertical;
  std::vector<Slot> slots(kids.size());
  SizeInfo total;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    Slot& s = slots[i];
    // A column needs each child's width before its height; a row the widths first.
    if (vertical) s.cross = crossChildSize(*kids[i], innerCross, -1, ctx);
    s.main = childInfo(*kids[i], axis, vertical ? s.cross : -1, ctx);
    total.min += s.main.min;
    total.preferred += s.main.preferred;
    total.flexible += s.main.flexible;
  }
  // There is one gap fewer than there are children; the empty case is split off because size() - 1
  // would wrap around on an unsigned zero.
  const float gaps = kids.empty() ? 0 : spacing * static_cast<float>(kids.size() - 1);
  const float avail = innerMain < 0 ? total.preferred : innerMain - gaps;

  // Below the minimum everyone gets its minimum; between minimum and preferred the room is
  // shared in proportion; beyond the preferred total the flexible ones take the rest.
  used = gaps;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    Slot& s = slots[i];
    // Children that keep their own size are neither squeezed nor stretched, whatever room there
    // is.
    if (!controls(axis)) {
      s.size = s.main.preferred;
    } else if (avail <= total.min) {
      s.size = s.main.min;
    } else if (avail <= total.preferred) {
      // Reaching this branch means the preferred total exceeds the minimum total, so the divisor
      // is positive. With totals of 100 and 200 and 150 available, t is 0.5 and a child ranging
      // from 40 to 100 gets 70.
      const float t = (avail - total.min) / (total.preferred - total.min);
      s.size = s.main.min + (s.main.preferred - s.main.min) * t;
    } else {
      s.size = s.main.preferred;
      // 60 spare units over weights 1 and 2 become 20 and 40. Without any weight the spare stays
      // unused and arrange places it by the alignment.
      if (total.flexible > 0)
        s.size += (avail - total.preferred) * s.main.flexible / total.flexible;
    }
    // A row can ask for heights only now that this child's width is settled.
    if (!vertical) s.cross = crossChildSize(*kids[i], innerCross, s.size, ctx);
    // The sum can exceed innerMain when the minimums do not fit.
    used += s.size;
  }
  return slots;
}

// Only the vertical question uses crossSize; widths are asked without a known height, which keeps
// the two axes from depending on each other in a circle.
SizeInfo LinearLayoutGroup::measure(const Widget& owner, Axis a, float crossSize,
                                    const LayoutContext& ctx) const {
  const float pad = a == Axis::Horizontal ? padding.horizontal() : padding.vertical();
  const float crossPad = a == Axis::Horizontal ? padding.vertical() : padding.horizontal();
  std::vector<const Widget*> kids;
  for (const auto& c : owner.children())
    if (takesPart(*c)) kids.push_back(c.get());
  SizeInfo total;
  if (a == Axis::Vertical) {
    // Heights depend on widths: solve the group at the width it is asked about.
    const float innerWidth = crossSize < 0 ? -1 : std::max(0.0f, crossSize - crossPad);
    float used = 0;
    // A column passes the width as its cross room, a row as its main room; the height is unknown
    // in both cases. The totals below are built from the slots, so used is ignored.
    const auto slots = axis == Axis::Vertical ? solve(kids, -1, innerWidth, ctx, used)
                                              : solve(kids, innerWidth, -1, ctx, used);
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (axis == Axis::Vertical) {
        total.min += slots[i].main.min;
        total.preferred += slots[i].main.preferred;
        total.flexible += slots[i].main.flexible;
      } else {
        // Each child is asked again at the width solve gave it, and the row is as tall as its
        // neediest child.
        const SizeInfo s = childInfo(*kids[i], Axis::Vertical, slots[i].size, ctx);
        total.min = std::max(total.min, s.min);
        total.preferred = std::max(total.preferred, s.preferred);
        total.flexible = std::max(total.flexible, s.flexible);
      }
    }
    // Gaps add to the height only when the children are stacked.
    if (axis == Axis::Vertical && kids.size() > 1) {
      total.min += spacing * static_cast<float>(kids.size() - 1);
      total.preferred += spacing * static_cast<float>(kids.size() - 1);
    }
  } else {
    for (const Widget* k : kids) {
      const SizeInfo s = childInfo(*k, Axis::Horizontal, -1, ctx);
      if (axis == Axis::Horizontal) {
        total.min += s.min;
        total.preferred += s.preferred;
        total.flexible += s.flexible;
      } else {
        total.min = std::max(total.min, s.min);
        total.preferred = std::max(total.preferred, s.preferred);
        total.flexible = std::max(total.flexible, s.flexible);
      }
    }
    if (axis == Axis::Horizontal && kids.size() > 1) {
      total.min += spacing * static_cast<float>(kids.size() - 1);
      total.preferred += spacing * static_cast<float>(kids.size() - 1);
    }
  }
  // Padding is a length, so it joins the two sizes but not the flexible weight.
  total.min += pad;
  total.preferred += pad;
  return total;
}

void LinearLayoutGroup::arrange(Widget& owner, const LayoutContext& ctx) const {
  const Rect r = owner.rect();
  // Padding wider than the rect leaves zero room; a negative value would tell solve that the room
  // is unknown.
  const float innerW = std::max(0.0f, r.w - padding.horizontal());
  const float innerH = std::max(0.0f, r.h - padding.vertical());
  const bool vertical = axis == Axis::Vertical;
  const float innerMain = vertical ? innerH : innerW;
  const float innerCross = vertical ? innerW : innerH;

  std::vector<const Widget*> kids;
  for (const auto& c : owner.children())
    if (takesPart(*c)) kids.push_back(c.get());
  // Reversing before solve keeps slots and kids matched by index.
  if (reverse) std::reverse(kids.begin(), kids.end());
  if (kids.empty()) return;
  float used = 0;
  const auto slots = solve(kids, innerMain, innerCross, ctx, used);

  // Spare room moves the block by the alignment (0 = start: left, or top for a column).
  const float spare = std::max(0.0f, innerMain - used);
  // childAlignment.y is 1 at the top while positions run downward, hence the flip: 100 spare units
  // at y 0.25 put the block 75 down.
  const float along = vertical ? (1 - childAlignment.y) : childAlignment.x;
  float pos = spare * along;
  const float crossAlign = vertical ? childAlignment.x : (1 - childAlignment.y);
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const Slot& s = slots[i];
    // A child larger than the inner room starts at the padding edge and runs over on the far side.
    const float crossPos = std::max(0.0f, innerCross - s.cross) * crossAlign;
    // solve takes const children; these come from the mutable owner, so casting the const away is
    // valid.
    auto& kid = const_cast<Widget&>(*kids[i]);
    if (vertical)
      setChildRect(kid, padding.left + crossPos, padding.top + pos, s.cross, s.size);
    else
      setChildRect(kid, padding.left + pos, padding.top + crossPos, s.size, s.cross);
    pos += s.size + spacing;
  }
}

void GridLayoutGroup::cellCounts(int count, float width, int& columns, int& rows) const {
  const int n = std::max(0, count);
  // A constraint count of zero or less acts as one, which keeps the divisions below defined.
  const int k = std::max(1, constraintCount);
  switch (constraint) {
    case Constraint::FixedColumnCount:
      columns = k;
      // Integer rounding up: 7 children in 3 columns give (7 + 2) / 3 = 3 rows.
      rows = (n + k - 1) / k;
      break;
    case Constraint::FixedRowCount:
      rows = k;
      columns = (n + k - 1) / k;
      break;
    case Constraint::Flexible: {
      const float step = cellSize.x + spacing.x;
      int fit = 1;
      // n cells have n - 1 gaps, so one spacing is added before dividing: 320 wide with cells of
      // 100, spacing 10 and no padding gives 330 / 110 = 3. The small extra keeps an exact fit
      // from rounding down to 2. With no known width the grid aims for a square, so 10 children
      // get 4 columns.
      if (width >= 0 && step > 0)
        fit = std::max(1, static_cast<int>(std::floor(
                              (width - padding.horizontal() + spacing.x + 0.001f) / step)));
      else
        fit = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n)))));
      // No more columns than children, yet at least one, so the row division and arrange's modulo
      // stay valid.
      columns = std::min(fit, std::max(1, n));
      rows = n == 0 ? 0 : (n + columns - 1) / columns;
      break;
    }
  }
}

SizeInfo GridLayoutGroup::measure(const Widget& owner, Axis a, float crossSize,
                                  const LayoutContext&) const {
  int n = 0;
  for (const auto& c : owner.children())
    if (takesPart(*c)) ++n;
  int columns = 1, rows = 0;
  // For a height the cross size is the width that Flexible fits; for a width there is none to
  // pass.
  cellCounts(n, a == Axis::Vertical ? crossSize : -1, columns, rows);
  // Three cells of 100 with gaps of 10 span 320; zero cells span 0 rather than minus one gap.
  auto span = [](int count, float cell, float gap) {
    return count <= 0 ? 0.0f : count * cell + (count - 1) * gap;
  };
  if (a == Axis::Horizontal) {
    // Only a fixed column count forbids narrowing; the other modes report a single column as their
    // minimum.
    const float minCols = constraint == Constraint::FixedColumnCount ? columns : 1;
    return {span(static_cast<int>(minCols), cellSize.x, spacing.x) + padding.horizontal(),
            span(columns, cellSize.x, spacing.x) + padding.horizontal(), 0};
  }
  const float h = span(rows, cellSize.y, spacing.y) + padding.vertical();
  return {h, h, 0};
}

void GridLayoutGroup::arrange(Widget& owner, const LayoutContext&) const {
  const Rect r = owner.rect();
  std::vector<Widget*> kids;
  for (const auto& c : owner.children())
    if (takesPart(*c)) kids.push_back(c.get());
  int columns = 1, rows = 0;
  // The full width goes in because cellCounts subtracts the padding itself.
  cellCounts(static_cast<int>(kids.size()), r.w, columns, rows);
  if (kids.empty()) return;
  // Two children in a four-column grid make a block two cells wide, so the alignment acts on the
  // occupied columns.
  const int usedCols = std::min(columns, static_cast<int>(kids.size()));
  const float blockW = usedCols * cellSize.x + (usedCols - 1) * spacing.x;
  const float blockH = rows * cellSize.y + (rows - 1) * spacing.y;
  const float spareX = r.w - padding.horizontal() - blockW;
  const float spareY = r.h - padding.vertical() - blockH;
  // A block larger than the room stays at the top-left padding and runs over to the right and
  // bottom.
  const float x0 = padding.left + std::max(0.0f, spareX) * childAlignment.x;
  const float y0 = padding.top + std::max(0.0f, spareY) * (1 - childAlignment.y);
  for (std::size_t i = 0; i < kids.size(); ++i) {
    // Index 5 in 3 columns lands in column 2, row 1.
    const int col = static_cast<int>(i) % columns;
    const int row = static_cast<int>(i) / columns;
    setChildRect(*kids[i], x0 + col * (cellSize.x + spacing.x), y0 + row * (cellSize.y + spacing.y),
                 cellSize.x, cellSize.y);
  }
}

}  // namespace engine::ui
