/*
 * Draws the interface's icons as vector shapes on a grid of 24 by 24 units, scaled and centred in
 * the area the caller gives. A table pairs each name with a function that issues pen calls;
 * drawIcon finds the entry and runs it on a fresh IconPen. The pen gathers shapes in one path and
 * strokes them when a dot needs it, on request, or at the latest in its destructor.
 * drawSectionIcon puts a list of aliases in front of the lookup and a plain dot behind it.
 */
#include "ui/kit/Icons.h"

#include <cmath>
#include <initializer_list>

namespace ombry::ui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

using P = juce::Point<float>;

// Builds an icon in grid units and draws it in pixels. Dots are filled at once: whatever path was
// built before a dot is stroked first, so the drawing order is the listing order.
class IconPen
{
public:
    // The shorter side sets the scale and the drawing is centred along the longer one. In a 48 by
    // 24 area at the origin the scale is 1 and the shift is 24 - 12 = 12, so the grid covers x
    // from 12 to 36. The stroke minimum takes over below a scale of about 0.68, an area of roughly
    // 16 px.
    IconPen(juce::Graphics& graphics, juce::Rectangle<float> area)
        : g(graphics), scale(std::min(area.getWidth(), area.getHeight()) / 24.0f),
          toPixels(juce::AffineTransform::scale(scale).translated(area.getCentreX() - 12.0f * scale,
                                                                  area.getCentreY() - 12.0f * scale)),
          // Below 1.3 px a thin stroke breaks up on screen.
          stroke(std::max(1.9f * scale, 1.3f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
    {
    }

    // Strokes whatever is pending, so the build functions need no closing call. The Graphics must
    // outlive the pen for this reason.
    ~IconPen() { strokeSoFar(); }

    // Starts a separate sub-path and leaves the earlier ones in place, so one stroke call can draw
    // many unconnected lines.
    void from(float x, float y) { path.startNewSubPath(x, y); }
    // Continues from the last point, as quad and cubic do, so a from or a polyline has to come
    // before it.
    void to(float x, float y) { path.lineTo(x, y); }
    void quad(float cx, float cy, float x, float y) { path.quadraticTo(cx, cy, x, y); }
    void cubic(float c1x, float c1y, float c2x, float c2y, float x, float y) { path.cubicTo(c1x, c1y, c2x, c2y, x, y); }
    void close() { path.closeSubPath(); }

    void line(float x1, float y1, float x2, float y2)
    {
        from(x1, y1);
        to(x2, y2);
    }

    // Begins its own sub-path. When left open, its last point is the current one, and a curve
    // called next carries on from there; several icons rely on this.
    void polyline(std::initializer_list<P> points, bool closed = false)
    {
        bool first = true;
        for (auto p : points)
        {
            if (first)
                from(p.x, p.y);
            else
                to(p.x, p.y);
            first = false;
        }
        if (closed)
            close();
    }

    void circle(float cx, float cy, float r) { path.addEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r); }

    // Angles are in radians, clockwise from the top: -pi / 2 to pi / 2 is the upper half, pi / 2
    // to 3 * pi / 2 the lower. The final true starts a new sub-path; otherwise a straight line
    // would join the arc to the previous shape.
    void arc(float cx, float cy, float r, float fromAngle, float toAngle)
    {
        path.addCentredArc(cx, cy, r, r, 0.0f, fromAngle, toAngle, true);
    }

    // The angles are measured on the unrotated ellipse, then the whole arc is turned clockwise by
    // the rotation about its centre.
    void ellipticalArc(float cx, float cy, float rx, float ry, float rotation, float fromAngle, float toAngle)
    {
        path.addCentredArc(cx, cy, rx, ry, rotation, fromAngle, toAngle, true);
    }

    void rect(float x, float y, float w, float h, float corner) { path.addRoundedRectangle(x, y, w, h, corner); }

    // Four tips at distance r alternate with four notches k away from the centre on both axes.
    // With r = 7 around (10, 13), k is 1.96 and the upper right notch lies at (11.96, 11.04).
    void star(float cx, float cy, float r)
    {
        const float k = 0.28f * r;
        polyline({{cx, cy - r},
                  {cx + k, cy - k},
                  {cx + r, cy},
                  {cx + k, cy + k},
                  {cx, cy + r},
                  {cx - k, cy + k},
                  {cx - r, cy},
                  {cx - k, cy - k}},
                 true);
    }

    // The radius scales with the area and has no lower limit, unlike the stroke width.
    void dot(float cx, float cy, float r)
    {
        strokeSoFar();
        juce::Path disc;
        disc.addEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);
        g.fillPath(disc, toPixels);
    }

    // Fills what was built so far; it is stroked too at the end, which rounds its corners.
    void fill() { g.fillPath(path, toPixels); }

    // Fills what was built so far and drops it, so its corners stay sharp.
    void fillOnly()
    {
        g.fillPath(path, toPixels);
        path.clear();
    }

    void strokeSoFar()
    {
        // The transform is applied to the points before the outline is widened, so the stroke
        // width is in pixels and is not scaled a second time.
        if (!path.isEmpty())
            g.strokePath(path, stroke, toPixels);
        // Emptying the path keeps the next call from drawing the same shapes twice.
        path.clear();
    }

private:
    juce::Graphics& g;
    // Must stay declared before toPixels and stroke: members are initialised in declaration order
    // and both are computed from it.
    float scale;
    juce::AffineTransform toPixels;
    juce::PathStrokeType stroke;
    juce::Path path;
};

// Ends at x = 13, which leaves the right side free for the sound arcs of the icons that use it.
void speakerBody(IconPen& p)
{
    p.polyline({{4, 9.5f}, {8, 9.5f}, {13, 5}, {13, 19}, {8, 14.5f}, {4, 14.5f}}, true);
}

void cornerBrackets(IconPen& p)
{
    p.polyline({{4, 9}, {4, 4}, {9, 4}});
    p.polyline({{15, 4}, {20, 4}, {20, 9}});
    p.polyline({{20, 15}, {20, 20}, {15, 20}});
    p.polyline({{9, 20}, {4, 20}, {4, 15}});
}

// The bar across the lens makes this the complete minus icon; plus adds only the upright bar. The
// handle starts at (16, 16), just outside the lens edge at about 15.95 on the diagonal.
void magnifier(IconPen& p)
{
    p.circle(11, 11, 7);
    p.line(16, 16, 21, 21);
    p.line(8, 11, 14, 11);
}

// Half a circle bulging upwards from cx - 1.25 to cx + 1.25. Its ends have to meet the finger
// sides: cx = 9.25 spans 8 to 10.5, the x positions used in the hand icon.
void fingerTip(IconPen& p, float cx, float cy)
{
    p.arc(cx, cy, 1.25f, -pi / 2, pi / 2);
}

struct Icon
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*build)(IconPen&);
};

// Coordinates are grid units with y pointing down. The names are kept in alphabetical order for
// the reader; the lookup does not depend on it, but of two equal names the first would win.
const Icon icons[] = {
    {"bars",
     [](IconPen& p)
     {
         // The bars share the baseline y = 20: 12 + 8, 7 + 13 and 3.5 + 16.5.
         p.rect(4, 12, 3.5f, 8, 1);
         p.rect(10.25f, 7, 3.5f, 13, 1);
         p.rect(16.5f, 3.5f, 3.5f, 16.5f, 1);
     }},
    {"bolt",
     [](IconPen& p) {
         p.polyline({{13, 2.5f}, {5, 13.5f}, {11.5f, 13.5f}, {10.5f, 21.5f}, {19, 10}, {12.5f, 10}}, true);
     }},
    {"chevronD",
     [](IconPen& p) {
         p.polyline({{5, 9}, {12, 16}, {19, 9}});
     }},
    {"chevronL",
     [](IconPen& p) {
         p.polyline({{15, 5}, {8, 12}, {15, 19}});
     }},
    {"chevronR",
     [](IconPen& p) {
         p.polyline({{9, 5}, {16, 12}, {9, 19}});
     }},
    {"choir",
     [](IconPen& p)
     {
         p.circle(12, 8, 3.2f);
         p.arc(12, 20.5f, 5.6f, -pi / 2, pi / 2);
         p.circle(4.8f, 10.5f, 2.3f);
         // The outer shoulders are cut short so that they stop before the middle figure's, which
         // start at x = 12 - 5.6 = 6.4. This arc ends near x = 5.5, where a full half circle would
         // run on to 7.8.
         p.arc(4.2f, 20.5f, 3.6f, -pi / 2, 0.12f * pi);
         p.circle(19.2f, 10.5f, 2.3f);
         p.arc(19.8f, 20.5f, 3.6f, -0.12f * pi, pi / 2);
     }},
    {"clean",
     [](IconPen& p)
     {
         p.line(20, 3, 13, 10.5f);
         p.polyline({{10, 9.5f}, {15.5f, 15}, {13, 21}, {3, 21}, {5, 14}}, true);
         p.line(6.5f, 21, 9.5f, 15.5f);
         p.line(10, 21, 12.5f, 17);
     }},
    {"clock",
     [](IconPen& p)
     {
         p.circle(12, 12, 9);
         p.polyline({{12, 7}, {12, 12}, {15.5f, 14}});
     }},
    {"cloud",
     [](IconPen& p)
     {
         p.from(7, 18);
         p.quad(3, 18, 3, 14.5f);
         p.quad(3, 11, 7, 11);
         p.quad(7.5f, 5.5f, 13, 5.5f);
         p.quad(18, 5.5f, 18.5f, 10.5f);
         p.quad(21.5f, 11, 21.5f, 14.5f);
         p.quad(21.5f, 18, 17.5f, 18);
         // The curves end at (17.5, 18), and closing draws the flat underside back to (7, 18).
         p.close();
     }},
    {"copies",
     [](IconPen& p)
     {
         p.rect(3, 7, 11, 12, 3);
         p.rect(10, 4, 11, 12, 3);
     }},
    {"dice",
     [](IconPen& p)
     {
         p.rect(3, 3, 18, 18, 4);
         // The first dot strokes the outline of the die; the others find the path empty and only
         // fill.
         for (auto c : {P{8, 8}, P{16, 8}, P{12, 12}, P{8, 16}, P{16, 16}})
             p.dot(c.x, c.y, 1.7f);
     }},
    {"down",
     [](IconPen& p)
     {
         p.polyline({{12, 21}, {19, 13}, {15, 13}, {15, 8}, {9, 8}, {9, 13}, {5, 13}}, true);
         p.line(9, 5, 15, 5);
         p.line(9, 2.5f, 15, 2.5f);
     }},
    {"duck",
     [](IconPen& p)
     {
         p.polyline({{3, 6}, {8, 6}});
         // Picks up at (8, 6), where the polyline stopped. The two curves dip to y = 17 and come
         // back to the starting level.
         p.cubic(10, 6, 10, 17, 13, 17);
         p.cubic(16, 17, 16, 6, 18, 6);
         p.polyline({{18, 6}, {21, 6}});
     }},
    {"ear",
     [](IconPen& p)
     {
         p.from(7, 9);
         p.cubic(7, 2.5f, 18, 2.5f, 18, 9.5f);
         p.cubic(18, 14, 13, 14, 13, 18);
         p.quad(13, 21.5f, 9.5f, 21);
         p.from(10.5f, 10);
         p.quad(10.5f, 6.5f, 13.5f, 7);
         p.quad(15.5f, 8, 14.5f, 10.5f);
     }},
    {"echo",
     [](IconPen& p)
     {
         p.circle(6, 12, 2.6f);
         // Fills the circle just stroked. The stroke adds half its width outside, so the result is
         // slightly larger than the disc alone.
         p.dot(6, 12, 2.6f);
         p.arc(6, 12, 7, pi / 4, 3 * pi / 4);
         p.arc(6, 12, 12, 0.3f * pi, 0.7f * pi);
     }},
    {"expand",
     [](IconPen& p)
     {
         cornerBrackets(p);
         p.line(4, 4, 9.5f, 9.5f);
         p.line(20, 20, 14.5f, 14.5f);
     }},
    {"face",
     [](IconPen& p)
     {
         p.circle(12, 12, 9);
         p.dot(9, 10, 1.3f);
         p.dot(15, 10, 1.3f);
         // Centred on pi, the bottom of the circle, so the arc is a smile: its ends lie near y =
         // 14 and its lowest point at 16.5.
         p.arc(12, 12, 4.5f, 0.65f * pi, 1.35f * pi);
     }},
    {"feather",
     [](IconPen& p)
     {
         p.from(5, 19);
         p.cubic(6, 10, 11, 4, 20, 4);
         p.cubic(20, 13, 14, 18, 6, 18);
         p.line(5, 19, 15, 9);
         p.line(9, 14, 14, 14);
     }},
    {"fit", [](IconPen& p) { cornerBrackets(p); }},
    {"flame",
     [](IconPen& p)
     {
         p.from(12, 21);
         p.cubic(5, 21, 4.5f, 13, 9, 9);
         p.quad(9.5f, 12, 11.5f, 12.5f);
         p.cubic(10, 8, 12, 4, 14, 3);
         p.cubic(14, 7, 19.5f, 10, 19, 15);
         // The last curve ends on the starting point (12, 21), so the shape needs no close.
         p.cubic(18.5f, 19, 15.5f, 21, 12, 21);
     }},
    {"folder",
     [](IconPen& p)
     {
         p.polyline({{3, 19}, {3, 6}, {9, 6}, {11, 8.5f}, {21, 8.5f}, {21, 19}, {3, 19}}, true);
         p.line(3, 11.5f, 21, 11.5f);
     }},
    {"hand",
     [](IconPen& p)
     {
         p.polyline({{8, 13}, {8, 5.5f}});
         fingerTip(p, 9.25f, 5.5f);
         // Each of these polylines runs down between two fingers and back up to the height where
         // the next finger tip begins. Moving a tip means changing the end of one polyline and the
         // start of the next.
         p.polyline({{10.5f, 5.5f}, {10.5f, 12}, {10.5f, 4}});
         fingerTip(p, 11.75f, 4);
         p.polyline({{13, 4}, {13, 12}, {13, 5.5f}});
         fingerTip(p, 14.25f, 5.5f);
         p.polyline({{15.5f, 5.5f}, {15.5f, 12.5f}, {15.5f, 8}});
         fingerTip(p, 16.75f, 8);
         p.polyline({{18, 8}, {18, 15}});
         p.from(18, 15);
         p.quad(18, 21, 12.5f, 21);
         p.quad(9, 21, 7, 17.5f);
         p.polyline({{7, 17.5f}, {4.5f, 13.5f}});
         p.from(4.5f, 13.5f);
         p.quad(5.5f, 11.5f, 8, 13.5f);
     }},
    {"head3d",
     [](IconPen& p)
     {
         p.circle(12, 12, 3.6f);
         // The ring leaves a gap around the top, where the dot sits exactly on its radius: 12 -
         // 9.5 = 2.5.
         p.arc(12, 12, 9.5f, 0.22f * pi, 1.78f * pi);
         p.dot(12, 2.5f, 2.3f);
     }},
    {"headphones",
     [](IconPen& p)
     {
         // The band ends at (4, 13) and (20, 13), on the top edges of the two cups.
         p.arc(12, 13, 8, -pi / 2, pi / 2);
         p.rect(3, 13, 4.5f, 7, 2);
         p.rect(16.5f, 13, 4.5f, 7, 2);
     }},
    {"help",
     [](IconPen& p)
     {
         p.circle(12, 12, 9.5f);
         p.from(9, 9.5f);
         p.quad(9, 6.5f, 12, 6.5f);
         p.quad(15, 6.5f, 15, 9.5f);
         p.quad(15, 11.5f, 12, 12.5f);
         p.to(12, 14);
         p.dot(12, 17.5f, 1.3f);
     }},
    {"highcut",
     [](IconPen& p)
     {
         // The mirror image of lowcut, with x replaced by 24 - x; highshelf and lowshelf are
         // paired the same way. Change both of a pair to keep them matching.
         p.polyline({{3, 8}, {12, 8}});
         p.cubic(16, 8, 18, 9, 21, 20);
     }},
    {"highshelf",
     [](IconPen& p)
     {
         p.polyline({{3, 15}, {10, 15}});
         p.cubic(13, 15, 13, 8, 16, 8);
         p.polyline({{16, 8}, {21, 8}});
     }},
    {"letters",
     [](IconPen& p)
     {
         p.from(16, 6);
         p.cubic(13, 3, 7, 4.5f, 8, 8.5f);
         p.cubic(9, 12, 16, 11, 16.5f, 15.5f);
         p.cubic(17, 20, 10, 21, 7, 17.5f);
     }},
    {"link",
     [](IconPen& p)
     {
         // A corner of 3.5 is half the height of 7, which rounds each end into a half circle. The
         // links overlap from x = 10.5 to 13.5.
         p.rect(2.5f, 8.5f, 11, 7, 3.5f);
         p.rect(10.5f, 8.5f, 11, 7, 3.5f);
     }},
    {"lock",
     [](IconPen& p)
     {
         p.rect(5, 10.5f, 14, 10, 2.5f);
         p.arc(12, 7.5f, 4, -pi / 2, pi / 2);
         // The shackle arc ends at y = 7.5; these two lines bring it down to the body at 10.5.
         p.line(8, 7.5f, 8, 10.5f);
         p.line(16, 7.5f, 16, 10.5f);
         p.dot(12, 15.5f, 1.5f);
     }},
    {"lowcut",
     [](IconPen& p)
     {
         p.from(3, 20);
         p.cubic(6, 9, 8, 8, 12, 8);
         p.polyline({{12, 8}, {21, 8}});
     }},
    {"lowshelf",
     [](IconPen& p)
     {
         p.polyline({{3, 8}, {8, 8}});
         p.cubic(11, 8, 11, 15, 14, 15);
         p.polyline({{14, 15}, {21, 15}});
     }},
    {"magnet",
     [](IconPen& p)
     {
         p.polyline({{5, 4}, {5, 12}});
         p.cubic(5, 21.5f, 19, 21.5f, 19, 12);
         p.to(19, 4);
         p.line(5, 8, 9, 8);
         p.line(15, 8, 19, 8);
         p.polyline({{9, 4}, {9, 12}});
         p.cubic(9, 16.5f, 15, 16.5f, 15, 12);
         p.to(15, 4);
     }},
    {"mic",
     [](IconPen& p)
     {
         p.rect(9, 3, 6, 11, 3);
         // The lower half circle, whose bottom at 10.5 + 6 = 16.5 is where the stem starts.
         p.arc(12, 10.5f, 6, pi / 2, 3 * pi / 2);
         p.line(12, 16.5f, 12, 21);
         p.line(8.5f, 21, 15.5f, 21);
     }},
    {"minus", [](IconPen& p) { magnifier(p); }},
    {"mixknob",
     [](IconPen& p)
     {
         p.circle(9, 12, 6);
         p.circle(15, 12, 6);
     }},
    {"note",
     [](IconPen& p)
     {
         p.circle(7, 17, 3);
         p.circle(17, 15, 3);
         // The stems rise from the right edges of the note heads, at 7 + 3 = 10 and 17 + 3 = 20.
         p.polyline({{10, 17}, {10, 5}, {20, 3}, {20, 15}});
         p.line(10, 9, 20, 7);
     }},
    {"palette",
     [](IconPen& p)
     {
         p.from(12, 3);
         p.cubic(6, 3, 3, 7.5f, 3, 12);
         p.cubic(3, 17.5f, 7.5f, 21, 12, 21);
         p.quad(14, 21, 13.5f, 18.5f);
         p.quad(13, 15.5f, 16, 15.5f);
         p.to(18, 15.5f);
         p.quad(21, 15.5f, 21, 12);
         p.cubic(21, 6.5f, 17, 3, 12, 3);
         for (auto c : {P{8, 11}, P{11, 7}, P{15.5f, 7.5f}})
             p.dot(c.x, c.y, 1.5f);
     }},
    {"pan",
     [](IconPen& p)
     {
         p.line(3, 15, 21, 15);
         p.polyline({{6, 12}, {3, 15}, {6, 18}});
         p.polyline({{18, 12}, {21, 15}, {18, 18}});
         p.dot(14, 7.5f, 3);
     }},
    {"paste",
     [](IconPen& p)
     {
         p.rect(5, 5, 14, 16, 2.5f);
         p.rect(9, 3, 6, 4, 1.5f);
         p.line(8.5f, 12, 15.5f, 12);
         p.line(8.5f, 16, 13.5f, 16);
     }},
    {"pencil",
     [](IconPen& p)
     {
         p.polyline({{4, 20}, {5, 15.5f}, {15.5f, 5}, {19, 8.5f}, {8.5f, 19}, {4, 20}}, true);
         p.line(13, 7.5f, 16.5f, 11);
     }},
    {"planet",
     [](IconPen& p)
     {
         p.circle(12, 12, 5.5f);
         // The tilted ring is drawn in two arcs, right and left, with gaps around the angles 0 and
         // pi, where it would cross the middle of the planet.
         p.ellipticalArc(12, 12, 10.5f, 3.5f, -0.35f, 0.12f * pi, 0.88f * pi);
         p.ellipticalArc(12, 12, 10.5f, 3.5f, -0.35f, 1.12f * pi, 1.88f * pi);
     }},
    {"play",
     [](IconPen& p)
     {
         p.polyline({{8, 5}, {19, 12}, {8, 19}}, true);
         p.fill();
     }},
    {"plus",
     [](IconPen& p)
     {
         magnifier(p);
         p.line(11, 8, 11, 14);
     }},
    {"power",
     [](IconPen& p)
     {
         p.arc(12, 13, 8, 0.2f * pi, 1.8f * pi);
         p.line(12, 3, 12, 12);
     }},
    {"rec",
     [](IconPen& p)
     {
         p.circle(12, 12, 8.5f);
         p.dot(12, 12, 4);
     }},
    {"redo",
     [](IconPen& p)
     {
         // The mirror image of undo, with x replaced by 24 - x.
         p.polyline({{16, 4}, {20, 8}, {16, 12}});
         p.from(20, 8);
         p.to(10, 8);
         p.quad(4, 8, 4, 14);
         p.quad(4, 20, 10, 20);
         p.to(14, 20);
     }},
    {"repeat",
     [](IconPen& p)
     {
         p.from(4, 12);
         p.quad(4, 6, 10, 6);
         p.polyline({{10, 6}, {19, 6}});
         p.polyline({{16, 3}, {19, 6}, {16, 9}});
         // From here on the first half is repeated turned by 180 degrees about the centre: (4, 12)
         // becomes (20, 12), and so on.
         p.from(20, 12);
         p.quad(20, 18, 14, 18);
         p.polyline({{14, 18}, {5, 18}});
         p.polyline({{8, 15}, {5, 18}, {8, 21}});
     }},
    {"sawwave",
     [](IconPen& p) {
         p.polyline({{3, 16}, {9, 6}, {9, 16}, {15, 6}, {15, 16}, {21, 6}});
     }},
    {"select",
     [](IconPen& p)
     {
         // Four dashes of 2.2 units for each side of a square, starting 4.5 apart, which leaves
         // gaps of 2.3.
         for (float start : {3.0f, 7.5f, 12.0f, 16.5f})
         {
             p.line(start, 3, start + 2.2f, 3);
             p.line(start, 17, start + 2.2f, 17);
             p.line(3, start, 3, start + 2.2f);
             p.line(17, start, 17, start + 2.2f);
         }
         // The dashes have to be stroked now, because fillOnly empties the path and they would be
         // lost with it.
         p.strokeSoFar();
         p.polyline({{11, 10}, {11, 21.5f}, {14, 18.5f}, {16.5f, 22.5f}, {18.5f, 21.5f}, {16, 17.5f}, {20, 17}}, true);
         p.fillOnly();
     }},
    {"shuffle",
     [](IconPen& p)
     {
         p.from(3, 7);
         p.cubic(10, 7, 12, 17, 19, 17);
         p.polyline({{16, 14}, {19, 17}, {16, 20}});
         p.from(3, 17);
         p.cubic(10, 17, 12, 7, 19, 7);
         p.polyline({{16, 4}, {19, 7}, {16, 10}});
     }},
    {"sliders",
     [](IconPen& p)
     {
         for (float y : {6.0f, 12.0f, 18.0f})
             p.line(4, y, 20, y);
         p.circle(9, 6, 2);
         p.circle(15, 12, 2);
         p.circle(8, 18, 2);
     }},
    {"smooth",
     [](IconPen& p)
     {
         p.from(3, 14);
         p.cubic(7, 7, 10, 7, 12, 12);
         p.cubic(14, 17, 17, 17, 21, 10);
     }},
    {"sparkles",
     [](IconPen& p)
     {
         p.star(10, 13, 7);
         p.star(18, 5.5f, 3.2f);
         p.star(18.5f, 18.5f, 2.6f);
     }},
    {"speaker",
     [](IconPen& p)
     {
         speakerBody(p);
         p.arc(13, 12, 4.5f, 0.2f * pi, 0.8f * pi);
     }},
    {"stop",
     [](IconPen& p)
     {
         p.rect(6.5f, 6.5f, 11, 11, 2);
         p.fill();
     }},
    {"sun",
     [](IconPen& p)
     {
         p.circle(12, 12, 4.5f);
         for (int k = 0; k < 8; ++k)
         {
             // Eight rays, 45 degrees apart. Unlike in arc, the angle counts from the x axis: k =
             // 2 gives the ray pointing down, from (12, 19.5) to (12, 21.8).
             const float t = static_cast<float>(k) * pi / 4;
             p.line(12 + 7.5f * std::cos(t), 12 + 7.5f * std::sin(t), 12 + 9.8f * std::cos(t), 12 + 9.8f * std::sin(t));
         }
     }},
    {"swirl",
     [](IconPen& p)
     {
         // Two sine waves of one full period each, from x = 2 to 22, the second shifted and
         // flatter. Subtracting the sine puts the first crest upwards: at j = 5 the first wave is
         // at 12 - 5 = 7.
         for (float phase : {0.0f, 1.4f})
         {
             const float amplitude = phase == 0.0f ? 5.0f : 3.2f;
             for (int j = 0; j <= 20; ++j)
             {
                 const float x = static_cast<float>(j) + 2;
                 const float y = 12 - amplitude * std::sin(2 * pi * static_cast<float>(j) / 20 + phase);
                 if (j == 0)
                     p.from(x, y);
                 else
                     p.to(x, y);
             }
         }
     }},
    {"target",
     [](IconPen& p)
     {
         p.circle(12, 12, 9);
         p.circle(12, 12, 5);
         p.dot(12, 12, 1.8f);
     }},
    {"trash",
     [](IconPen& p)
     {
         p.line(4, 7, 20, 7);
         p.polyline({{6, 7}, {7, 20}, {17, 20}, {18, 7}});
         p.polyline({{9, 7}, {9, 4}, {15, 4}, {15, 7}});
         p.line(10, 11, 10, 16);
         p.line(14, 11, 14, 16);
     }},
    {"undo",
     [](IconPen& p)
     {
         p.polyline({{8, 4}, {4, 8}, {8, 12}});
         p.from(4, 8);
         p.to(14, 8);
         p.quad(20, 8, 20, 14);
         p.quad(20, 20, 14, 20);
         p.to(10, 20);
     }},
    {"up",
     [](IconPen& p)
     {
         // The down icon flipped top to bottom, with y replaced by 24 - y.
         p.polyline({{12, 3}, {19, 11}, {15, 11}, {15, 16}, {9, 16}, {9, 11}, {5, 11}}, true);
         p.line(9, 19, 15, 19);
         p.line(9, 21.5f, 15, 21.5f);
     }},
    {"volume",
     [](IconPen& p)
     {
         speakerBody(p);
         p.arc(13, 12, 4, 0.2f * pi, 0.8f * pi);
         p.arc(13, 12, 7.5f, 0.22f * pi, 0.78f * pi);
     }},
    {"width",
     [](IconPen& p)
     {
         p.line(3, 12, 21, 12);
         p.polyline({{6.5f, 8.5f}, {3, 12}, {6.5f, 15.5f}});
         p.polyline({{17.5f, 8.5f}, {21, 12}, {17.5f, 15.5f}});
         p.line(12, 8, 12, 16);
     }},
    {"wind",
     [](IconPen& p)
     {
         p.polyline({{3, 9}, {14, 9}});
         p.quad(18, 9, 18, 6);
         p.quad(18, 3.5f, 15.5f, 3.5f);
         p.polyline({{3, 14}, {17, 14}});
         p.quad(21, 14, 21, 17.5f);
         p.quad(21, 20.5f, 18, 20.5f);
         p.line(3, 19, 11, 19);
     }},
    {"x",
     [](IconPen& p)
     {
         p.line(6, 6, 18, 18);
         p.line(18, 6, 6, 18);
     }},
};

// Compares names exactly, case included, and returns null for an unknown one.
const Icon* findIcon(const juce::String& name)
{
    for (const auto& icon : icons)
        if (name == icon.name)
            return &icon;
    return nullptr;
}

// Section names that have no icon of their own.
const char* iconForSection(const juce::String& name)
{
    // Aliases are looked up before the icon table, so an icon given one of these left-hand names
    // would be hidden from drawSectionIcon. The right-hand names must exist in the table, or the
    // section gets the plain dot.
    static const char* const aliases[][2] = {
        {"mix", "mixknob"}, {"output", "speaker"}, {"air", "wind"}, {"breath", "wind"}, {"space", "planet"},
    };
    for (const auto& alias : aliases)
        if (name == alias[0])
            return alias[1];
    return nullptr;
}
} // namespace

bool drawIcon(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour)
{
    // Set before the lookup, so the colour of the Graphics changes even when false is returned and
    // nothing is drawn.
    g.setColour(colour);
    const auto* icon = findIcon(name);
    if (icon == nullptr)
        return false;

    // The pen's destructor does the last stroke on leaving the function, so an icon made of lines
    // alone appears only then.
    IconPen pen(g, area);
    icon->build(pen);
    return true;
}

void drawSectionIcon(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour)
{
    const char* alias = iconForSection(name);
    if (drawIcon(g, alias != nullptr ? juce::String(alias) : name, area, colour))
        return;

    // The dot's diameter is 0.3 of the shorter side: an area of 20 px gives a radius of 3 px.
    const float radius = 0.3f * std::min(area.getWidth(), area.getHeight()) / 2.0f;
    g.setColour(colour);
    g.fillEllipse(juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(area.getCentre()));
}
} // namespace ombry::ui
