#pragma once

// The layout arithmetic of the splitter and the scrolled container, on plain numbers so that it is
// tested without a screen: where panes, sash and scroll bar lie, and how the pointer and the wheel
// move a split or a scroll position. Positions are fractions of a length (0 to 1), so a resize
// keeps the same split and the same relative scroll position.
namespace NJIXLayout {

// Where the two panes and the sash lie along the split axis, in pixels.
struct CZones {
  int firstOffset;
  int firstLength;
  int sashOffset;
  int sashLength;
  int secondOffset;
  int secondLength;
  bool operator==(const CZones&) const = default;
};
// Both panes along `total` pixels: the sash of `thickness` centred at trunc(total x fraction).
CZones SplitZones(int total, float fraction, int thickness);
// The split a sash drag at `coordinate` asks for: the coordinate held to [minimum, total - minimum]
// (lower bound first: a splitter shorter than twice the minimum gives total - minimum), over total.
float DragFraction(int coordinate, int total, int minimum);

// The visible share of content `content` pixels long in a container `container` long: container
// over content, held to [0, 1]; 1 for content of no length.
float ThumbFraction(int content, int container);
// Where the content starts for a scroll position: trunc((container - content) x position), never
// positive, so short content stays at the start.
int ContentOffset(int content, int container, float position);

struct CBox {
  int x;
  int y;
  int width;
  int height;
  bool operator==(const CBox&) const = default;
};
// The scroll bar of a container: right of the content (vertical) or below it (horizontal), `gap`
// away and `thickness` across while the content is longer than the container, else no thickness
// and no gap; as long as the container.
CBox ScrollBarBox(bool vertical, int contentWidth, int contentHeight, int containerWidth, int containerHeight,
                  int thickness, int gap);

// The pixels a thumb can travel along a bar of `length`.
float Travel(float thumbFraction, int length);
// The scroll position after a wheel turn of `rotation` (120 a notch; positive scrolls toward the
// start). With no travel a turn goes to the end it points to.
float WheelPosition(float position, int rotation, float thumbFraction, int length);
// The scroll position while dragging: the pointer moved from `dragStart` to `pointer` since the
// drag began at `startPosition`. A drag of no pixels keeps the position.
float DragPosition(int pointer, int dragStart, float startPosition, float thumbFraction, int length);
// The thumb's first pixel and its length.
int ThumbStart(float thumbFraction, float position, int length);
int ThumbLength(float thumbFraction, int length);

}
