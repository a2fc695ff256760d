// Points and angles on a bitmap. Cairo coordinates: a pixel (x, y) covers the square
// from (x, y) to (x + 1, y + 1); y grows downward.
#pragma once

#include <cmath>
#include <numbers>

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
    bool operator==(const Point&) const = default;
};

// The centre of the pixel at whole coordinates (x, y).
inline Point pixel_centre(int x, int y)
{
    return {x + 0.5, y + 0.5};
}

inline double length(Point v)
{
    return std::hypot(v.x, v.y);
}

inline Point unit(Point v)
{
    const double l = length(v);
    return {v.x / l, v.y / l};
}

inline double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

inline double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

// The point `radius` away from `centre` at `angle` degrees clockwise from straight up,
// the way a dial's angles are read.
inline Point dial_point(Point centre, double radius, double angle)
{
    return {centre.x + radius * std::sin(radians(angle)), centre.y - radius * std::cos(radians(angle))};
}

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
