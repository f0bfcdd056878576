// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the benchmarks that click the app's window find its parts, in points from the
// calculator's top left corner; the sidebar, when open, lies left of it.
namespace bench {

inline constexpr int width = 320;
inline constexpr int height = 418;
inline constexpr int sidebarWidth = 230;

struct Point
{
    int x;
    int y;
};

struct Area
{
    int x;
    int y;
    int width;
    int height;
};

inline constexpr Point historyButton { 23, 23 };
inline constexpr Point keyAC { 52, 164 };
inline constexpr Point keyPlus { 267, 322 };
inline constexpr Point keyEquals { 267, 375 };

/// The digit keys 1 to 9 of the keypad.
inline Point digit(int n)
{
    constexpr int columns[] = { 52, 123, 195 };
    constexpr int rows[] = { 322, 270, 217 };
    return { columns[(n - 1) % 3], rows[(n - 1) / 3] };
}

} // namespace bench
