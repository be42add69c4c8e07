/*
 * Builds the toolbar as a plain list of rectangles, states and actions, and paints one entry at a
 * time. buttons() reads the editor's width, tool, selection and undo stacks, and places the
 * entries with two small layout helpers that use up a shared width. Because nothing is stored
 * between calls, a change of state shows as soon as the list is built again. Each action captures
 * the editor itself, so a list must not outlive it.
 */
#include "ui/automation/LaneEditor.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"

#include <algorithm>

// The lane editor's toolbar: 21 buttons drawn and hit-tested by the editor itself, rebuilt from
// its width and state at every use.
namespace quarn::autodraw
{
namespace
{
// The language is asked for at each call, so labels and tips follow it whenever the list is
// rebuilt.
juce::String tx(const char* en, const char* fr)
{
    return ombry::Txt{en, fr}.get(ombry::isFrench());
}

// Lays out a row from left to right: each button takes what is left of its width, then a gap.
struct LeftToRight
{
    int x = 20;
    int left = 0;
    int y = 0;
    int h = 0;

    juce::Rectangle<int> take(int width, int gap)
    {
        const int w = std::min(left, width);
        left -= w;
        const juce::Rectangle<int> r{x, y, w, h};
        x += w;
        const int g = std::min(left, gap);
        left -= g;
        x += g;
        return r;
    }

    void extraGap(int gap)
    {
        const int g = std::min(left, gap);
        left -= g;
        x += g;
    }
};

// The same from right to left.
struct RightToLeft
{
    int right = 0;
    int left = 0;
    int y = 0;
    int h = 0;

    juce::Rectangle<int> take(int width, int gap)
    {
        const int w = std::min(left, width);
        left -= w;
        right -= w;
        const juce::Rectangle<int> r{right, y, w, h};
        const int g = std::min(left, gap);
        left -= g;
        right -= g;
        return r;
    }

    void extraGap(int gap)
    {
        const int g = std::min(left, gap);
        left -= g;
        right -= g;
    }
};
} // namespace

juce::String LaneEditor::gridLabel(int index)
{
    if (index <= 0)
        return tx("1 bar", "1 mesure");
    static const char* const labels[] = {"1/2", "1/4", "1/8", "1/16"};
    // Index 1 is the first entry, hence the - 1: 2 gives 1/4, and anything above 4 is held at
    // 1/16.
    return labels[std::min(index, 4) - 1];
}

// The list holds the same 21 entries in the same order each time; what can't be used now is
// disabled, not left out. Each rectangle argument uses up layout width, so the order of the add
// calls is also the order on screen.
std::vector<LaneEditor::Btn> LaneEditor::buttons()
{
    const int w = getWidth();
    const int room = std::max(w - 40, 0);
    // An empty selection list counts as nothing chosen, which disables the erase button.
    const bool anyChosen = std::find(chosen.begin(), chosen.end(), true) != chosen.end();
    std::vector<Btn> list;
    list.reserve(21);
    const auto add = [&list](const char* icon, juce::String label, juce::String tip, juce::Rectangle<int> r,
                             bool active, bool enabled, std::function<void()> action) {
        list.push_back({icon, std::move(label), std::move(tip), r, active, enabled, std::move(action)});
    };

    LeftToRight first{20, room, 16, 40};
    add("chevronL", tx("Back", "Retour"), tx("Back to the plugin (Esc).", "Revenir au plugin (Échap)."),
        first.take(92, 8), false, true, [this] { close(); });
    first.extraGap(6);
    add("select", {},
        tx("ARROW (V): select, move, bend points.", "FLÈCHE (V) : choisir, déplacer, courber les points."),
        first.take(40, 8), tool == 0, true,
        [this]
        {
            tool = 0;
            repaint();
        });
    add("pencil", {},
        tx("PENCIL (P): draw by dragging, one point per grid step; right-click = erase.",
           "CRAYON (P) : dessiner en glissant, un point par pas de grille ; clic droit = gommer."),
        first.take(40, 8), tool == 1, true,
        [this]
        {
            tool = 1;
            repaint();
        });
    first.extraGap(6);
    add("magnet", tx("Snap", "Aimant"),
        tx("Snap: points land on the grid. Alt while dragging = no snap.",
           "Aimant : les points se posent sur la grille. Alt en glissant = sans aimant."),
        first.take(90, 8), snap, true, [this] { snap = !snap; });
    add("", tx("Grid ", "Grille ") + gridLabel(gridIndex),
        tx("The grid, snap and pencil step.", "Le pas de la grille, de l'aimant et du crayon."), first.take(88, 8),
        false, true, [this] { gridMenu(); });
    // Needs a selected lane that still has a row; rowOfLane() gives a negative number otherwise.
    add("smooth", tx("Shape", "Forme"),
        tx("Shape of the chosen passages (or the whole line): single curve, smooth (S) or hold.",
           "Forme des passages choisis (ou de toute la ligne) : courbe simple, lisse (S) ou palier."),
        first.take(100, 8), false, rowOfLane(selectedLane) >= 0, [this] { shapeMenu(selectedLane); });
    add("feather", tx("Simplify", "Simplifier"),
        tx("Keeps the same curve with far fewer points: easier to edit (chosen line, or all).",
           "Garde la même courbe avec beaucoup moins de points : plus facile à régler (ligne choisie, ou toutes)."),
        first.take(108, 8), false, !rows.empty(), [this] { simplify(); });
    add("sliders", tx("+ Control", "+ Réglage"),
        tx("Add a control to draw here.", "Ajouter un réglage à dessiner ici."), first.take(108, 8), false, true,
        [this] { addLaneMenu(); });
    add("trash", {}, tx("Erase the chosen points (Del).", "Effacer les points choisis (Suppr)."), first.take(40, 8),
        false, anyChosen, [this] { eraseSelected(); });

    // Redo is taken first so that it sits at the right edge, with undo to its left.
    RightToLeft history{w - 20, room, 16, 40};
    add("redo", {}, tx("Redo (Ctrl+Y).", "Refaire (Ctrl+Y)."), history.take(40, 6), false, !rec.redoStack.empty(),
        [this] { redo(); });
    add("undo", {}, tx("Undo (Ctrl+Z).", "Annuler (Ctrl+Z)."), history.take(40, 0), false, !rec.undoStack.empty(),
        [this] { undo(); });

    RightToLeft view{w - 20, room, 64, 34};
    add("target", {}, tx("Follow playback (the page turns with it).", "Suivre la lecture (la page tourne avec elle)."),
        view.take(40, 4), follow, true,
        [this]
        {
            // Turning follow on jumps to the playhead at once; turning it off leaves the view
            // where it is.
            follow = !follow;
            if (follow)
                goToPlayhead();
        });
    add("fit", {}, tx("See everything recorded (End).", "Voir tout ce qui est enregistré (Fin)."), view.take(40, 4),
        false, true, [this] { zoomToFit(); });
    // Both zoom buttons work around the middle of the view, and their factors are inverses (0.6 *
    // 5/3 = 1), so one undoes the other unless a zoom limit steps in.
    add("plus", {}, tx("Zoom in (wheel).", "Zoomer (molette)."), view.take(40, 4), false, true,
        [this] { zoomAround((viewStart + viewEnd) * 0.5, 0.6); });
    add("minus", {}, tx("Zoom out (wheel).", "Dézoomer (molette)."), view.take(40, 4), false, true,
        [this] { zoomAround((viewStart + viewEnd) * 0.5, 5.0 / 3.0); });
    view.extraGap(8);
    // Scroll amounts are in beats: 16 for a passage of four bars, 4 for one bar, negative to go
    // back.
    add("", juce::String::fromUTF8("\xc2\xbb"),
        tx("Forward one passage (4 bars) \xc2\xb7 Page Down",
           "Avancer d'un passage (4 mesures) \xc2\xb7 Page \xe2\x86\x93"),
        view.take(40, 4), false, true, [this] { scrollBy(16.0); });
    add("chevronR", {}, tx("Forward one bar \xc2\xb7 \xe2\x86\x92", "Avancer d'une mesure \xc2\xb7 \xe2\x86\x92"),
        view.take(34, 4), false, true, [this] { scrollBy(4.0); });
    add("chevronL", {}, tx("Back one bar \xc2\xb7 \xe2\x86\x90", "Reculer d'une mesure \xc2\xb7 \xe2\x86\x90"),
        view.take(34, 4), false, true, [this] { scrollBy(-4.0); });
    add("", juce::String::fromUTF8("\xc2\xab"),
        tx("Back one passage (4 bars) \xc2\xb7 Page Up", "Reculer d'un passage (4 mesures) \xc2\xb7 Page \xe2\x86\x91"),
        view.take(40, 4), false, viewStart > 0.0, [this] { scrollBy(-16.0); });
    add("play", {}, tx("Go to the playhead.", "Aller à la tête de lecture."), view.take(40, 4), false, true,
        [this] { goToPlayhead(); });
    add("chevronL", "1", tx("Go to the start of the song (Home).", "Aller au début du morceau, mesure 1 (Début)."),
        view.take(52, 4), false, viewStart > 0.0,
        [this]
        {
            // The span is read before either end moves, so the zoom level is kept: a view from 32
            // to 48 becomes 0 to 16. Follow is switched off so that playback doesn't turn the page
            // away from the start.
            const double span = viewSpan();
            viewStart = 0.0;
            viewEnd = span;
            follow = false;
            repaint();
        });
    return list;
}

void LaneEditor::paintToolButton(juce::Graphics& g, const Btn& b) const
{
    using namespace ombry::ui;
    const bool hover = b.r.contains(mousePos) && b.enabled;
    // Insetting by half a pixel on each side puts thin outlines on whole pixels. A button that got
    // no width from the layout becomes empty here and is skipped.
    const auto r = juce::Rectangle<float>(b.r.getX() + 0.5f, b.r.getY() + 0.5f, std::max(b.r.getWidth() - 1.0f, 0.0f),
                                          std::max(b.r.getHeight() - 1.0f, 0.0f));
    if (r.isEmpty())
        return;
    g.setColour(classicColours::black.withAlpha(102.0f / 255.0f));
    g.fillRoundedRectangle(r.translated(0.0f, 2.0f), 7.0f);
    if (b.active)
        drawCardBackground(g, r, 7.0f, Palette::accent.brighter(0.1f), Palette::menuHighlight, 0.6f);
    else
        drawCardBackground(g, r, 7.0f, themed(juce::Colour(hover ? 0xff5a5b61 : 0xff45464c)),
                           themed(juce::Colour(0xff26272b)), 0.8f);
    drawBevel(g, r, 7.0f, true);

    // The disabled colour is tested first, so it also wins for a button that is active.
    const auto content =
        !b.enabled ? Palette::textMuted.withAlpha(115.0f / 255.0f) : (b.active ? Palette::textOn : Palette::text);
    if (b.label.isEmpty())
    {
        drawSectionIcon(g, b.icon,
                        {r.getX() + r.getWidth() / 2.0f - 9.5f, r.getY() + r.getHeight() / 2.0f - 9.5f, 19.0f, 19.0f},
                        content);
        return;
    }
    // Text starts 10 pixels in, or 33 after an icon (10, then 17 for the icon and 6 of gap), and
    // stops 6 before the right edge. The Back button, 92 wide, keeps about 52 pixels for its
    // label.
    float cursor = r.getX() + 10.0f;
    if (b.icon.isNotEmpty())
    {
        drawSectionIcon(g, b.icon, {cursor, r.getCentreY() - 8.5f, 17.0f, 17.0f}, content);
        cursor += 23.0f;
    }
    g.setColour(content);
    g.setFont(boldFont(13.5f));
    const auto area = juce::Rectangle<float>(cursor, r.getY(), r.getRight() - 6.0f - cursor, r.getHeight())
                          .getSmallestIntegerContainer();
    // A button cut short by the layout may have no room left after its icon, in which case the
    // label is dropped.
    if (area.getWidth() > 0)
        g.drawFittedText(b.label, area,
                         b.icon.isNotEmpty() ? juce::Justification::centredLeft : juce::Justification::centred, 1,
                         0.8f);
}
} // namespace quarn::autodraw
