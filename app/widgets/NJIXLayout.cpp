/*
 * Turns sizes, fractions and pointer movement into pixel positions and back, without keeping any
 * state. For scrolling, ThumbFraction comes first: its result goes into Travel, which scales wheel
 * and drag movement, and into the thumb's start and length. The resulting position then goes to
 * ContentOffset to place the content.
 */
#include "app/widgets/NJIXLayout.h"

#include <algorithm>

namespace {

// A move of `pixels` over a travel of none points to the end it goes to; no move stays put.
float Moved(float position, float pixels, float travel)
{
  // Zero pixels over zero travel would be NaN, which clamp passes on; a nonzero move over zero
  // travel is infinite and clamps to 0 or 1.
  if (pixels == 0)
    return position;
  return std::clamp(position + pixels / travel, 0.0f, 1.0f);
}

}

namespace NJIXLayout {

CZones SplitZones(int total, float fraction, int thickness)
{
  const int position = static_cast<int>(static_cast<float>(total) * fraction);
  const int first = position - thickness / 2;
  // The second pane takes the remainder, so the three lengths add up to total: 200 at 0.5 with a
  // sash of 5 gives 98, 5 and 97.
  return {0, first, first, thickness, first + thickness, total - first - thickness};
}

float DragFraction(int coordinate, int total, int minimum)
{
  int held = coordinate < minimum ? minimum : coordinate;
  if (held > total - minimum)
    held = total - minimum;
  return static_cast<float>(held) / static_cast<float>(total);
}

float ThumbFraction(int content, int container)
{
  if (content <= 0)
    return 1;
  // Content of 400 in a container of 100 gives 1 - 300 / 400 = 0.25; content shorter than the
  // container gives more than 1 and is clamped.
  const float fraction = 1 - static_cast<float>(content - container) / static_cast<float>(content);
  return std::clamp(fraction, 0.0f, 1.0f);
}

int ContentOffset(int content, int container, float position)
{
  const int offset = static_cast<int>(static_cast<float>(container - content) * position);
  return std::min(offset, 0);
}

CBox ScrollBarBox(bool vertical, int contentWidth, int contentHeight, int containerWidth, int containerHeight,
                  int thickness, int gap)
{
  const bool needed = vertical ? contentHeight > containerHeight : contentWidth > containerWidth;
  const int across = needed ? thickness : 0;
  const int apart = needed ? gap : 0;
  if (vertical)
    return {contentWidth + apart, 0, across, containerHeight};
  return {0, contentHeight + apart, containerWidth, across};
}

float Travel(float thumbFraction, int length)
{
  return (1 - thumbFraction) * static_cast<float>(length);
}

float WheelPosition(float position, int rotation, float thumbFraction, int length)
{
  // The sign is flipped because a positive rotation scrolls toward the start: with a travel of
  // 300, a rotation of 120 lowers the position by 0.4.
  return Moved(position, -static_cast<float>(rotation), Travel(thumbFraction, length));
}

float DragPosition(int pointer, int dragStart, float startPosition, float thumbFraction, int length)
{
  // Measured from the start of the drag, not from the last event, so rounding and clamping don't
  // build up while the pointer moves.
  return Moved(startPosition, static_cast<float>(pointer - dragStart), Travel(thumbFraction, length));
}

int ThumbStart(float thumbFraction, float position, int length)
{
  return static_cast<int>((1 - thumbFraction) * position * static_cast<float>(length));
}

int ThumbLength(float thumbFraction, int length)
{
  return static_cast<int>(static_cast<float>(length) * thumbFraction);
}

}
