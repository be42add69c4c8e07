/*
 * Holds the fixed texts, parameter ids and window tables that describe three effect modules, and
 * looks them up by page or id. A page number picks a module row and, through simpleViewSections or
 * advancedViewSections, a table of two windows. The ids listed in a window lead through
 * findKorvaneParamText to the labels and tooltips of its controls. isClickableSection then tells
 * from a window's ids and title whether it counts as clickable. The data is constant and the
 * functions keep no other state, so they can be called in any order.
 */
#include "ui/editor/KorvaneTables.h"

#include <cstring>

// Every text here is shown as written, in both languages; the French ones are UTF-8.

const std::array<KorvaneModule, numKorvanePages> korvaneModules{{
    {"Reverb", "Réverb", "rev_on", "cloud", 4,
     "The reverb of your vocal: room, plate, hall... It steps back under your voice and blooms in the gaps.",
     "La réverbe de ta voix : studio, plaque, salle… Elle s'efface sous ta voix et s'ouvre dans les silences."},
    {"Delay", "Delay", "dly_on", "echo", 5, "Echo in time with your beat. It stays dark and steps back while you sing.",
     "Écho au tempo de ta prod. Il reste sombre et s'efface quand tu chantes."},
    {"Space", "Espace", "space_on", "planet", 6,
     "A big background reverb that steps back when you sing and blooms in the gaps.",
     "Une grande réverbe de fond qui s'efface quand tu chantes et s'ouvre dans les silences."},
}};

// Rows are found by paramId, so the id must match the one used in the section tables letter for
// letter. The array size is fixed at 31: an extra row does not compile, but a missing one leaves a
// last row whose paramId is null, and the strcmp in findKorvaneParamText must not be given null.
// Change numKorvaneParamTexts together with the rows.
const std::array<KorvaneParamText, numKorvaneParamTexts> korvaneParamTexts{{
    {"rev_mix", "Mix", "Mix", "Level of the reverb beside your vocal. Your voice itself is never turned down.",
     "Niveau de la réverbe à côté de ta voix. Ta voix elle-même n'est jamais baissée."},
    {"rev_time", "Decay", "Durée", "How long the reverb rings.", "Combien de temps la réverbe résonne."},
    {"rev_pre", "Pre-Delay", "Pré-delay", "Gap before the reverb starts: your words stay in front.",
     "Le temps avant que la réverbe parte : tes mots restent devant."},
    {"rev_duck", "Ducking", "Ducking", "How much the reverb steps back while you sing.",
     "À quel point la réverbe s'efface quand tu chantes."},
    {"rev_clear", "Clarity", "Netteté",
     "Keeps the reverb from smearing your words: it only comes back in real pauses, not between syllables. 0 % = it "
     "comes back at every gap.",
     "Empêche la réverbe de baver sur tes mots : elle ne revient que dans les vraies pauses, pas entre deux syllabes. "
     "0 % = elle revient à chaque trou."},
    {"rev_size", "Size", "Taille", "Size of the room.", "Taille de la pièce."},
    {"rev_hf", "Tone", "Timbre", "Darker or brighter reverb.", "Réverbe plus sombre ou plus claire."},
    {"rev_lowcut", "Low Cut", "Coupe-bas", "Removes the low end of the reverb so it doesn't muddy your voice.",
     "Enlève le grave de la réverbe pour qu'elle n'empâte pas ta voix."},
    {"rev_mod", "Movement", "Mouvement", "Slow movement inside the tail: still and clean, or drifting and alive.",
     "Lent mouvement dans la queue : immobile et propre, ou flottante et vivante."},
    {"rev_l1", "Short", "Courte", "A small room: the voice stays in front, just thicker.",
     "Une petite pièce : la voix reste devant, juste plus épaisse."},
    {"rev_l2", "Plate", "Plaque", "A bright, dense plate.", "Une plaque brillante et dense."},
    {"rev_l3", "Hall", "Hall", "A big hall.", "Une grande salle."},
    {"rev_l4", "Lush", "Lush", "Very long, dark and moving: the dream tail.",
     "Très longue, sombre et mouvante : la queue de rêve."},
    {"dly_mix", "Mix", "Mix", "How much echo on your vocal.", "La quantité d'écho sur ta voix."},
    {"dly_fb", "Feedback", "Feedback", "How many times the echo comes back.", "Combien de fois l'écho revient."},
    {"dly_duck", "Ducking", "Ducking", "How much the echo steps back while you sing.",
     "À quel point l'écho s'efface quand tu chantes."},
    {"dly_tone", "High Cut", "Coupe-haut", "Darker or brighter repeats.", "Répétitions plus sombres ou plus claires."},
    {"dly_lowcut", "Low Cut", "Coupe-bas",
     "Removes the low end of the repeats so they don't muddy your voice. Higher = thinner repeats.",
     "Enlève le grave des répétitions pour qu'elles n'empâtent pas ta voix. Plus haut = répétitions plus fines."},
    {"dly_width", "Width", "Largeur",
     "Left repeats come a touch later, right ones a touch earlier: the echo opens wide while staying on the beat. 0 % "
     "= same on both sides.",
     "Les répétitions de gauche arrivent un poil plus tard, celles de droite un poil plus tôt : l'écho s'ouvre en "
     "restant sur le temps. 0 % = pareil des deux côtés."},
    {"dly_spread", "Ping-Pong", "Ping-pong",
     "The repeats bounce from one side to the other. 0 % = the echo stays in the centre.",
     "Les répétitions rebondissent d'un côté à l'autre. 0 % = l'écho reste au centre."},
    {"space_level", "Level", "Niveau", "Level of the background reverb.", "Niveau de la réverbe de fond."},
    {"space_duck", "Ducking", "Ducking", "How much it steps back while you sing.",
     "À quel point elle s'efface quand tu chantes."},
    {"space_time", "Decay", "Durée", "How long the background reverb rings.",
     "Combien de temps la réverbe de fond résonne."},
    {"space_pre", "Pre-Delay", "Pré-delay",
     "Gap before the reverb starts: your words stay in front, the space opens behind.",
     "Le temps avant que la réverbe parte : tes mots restent devant, l'espace s'ouvre derrière."},
    {"space_size", "Size", "Taille", "Size of the space.", "Taille de l'espace."},
    {"space_hp", "Low Cut", "Coupe-bas", "Removes its low end (keeps it clear).",
     "Enlève son grave (la garde claire)."},
    {"space_lp", "High Cut", "Coupe-haut", "Darkens it.", "L'assombrit."},
    {"space_mod", "Movement", "Mouvement", "Slow movement inside the tail: still and clean, or drifting and alive.",
     "Lent mouvement dans la queue : immobile et propre, ou flottante et vivante."},
    {"space_width", "Width", "Largeur",
     "Stereo width of the space: 0 % = centred behind you · 100 % = natural · 150 % = wider than the speakers.",
     "Largeur stéréo de l'espace : 0 % = centré derrière toi · 100 % = naturel · 150 % = plus large que les "
     "enceintes."},
    {"mix", "Mix", "Mix", "How much of the three effects you hear. Your dry voice never moves.",
     "La part des trois effets. Ta voix sèche ne bouge jamais."},
    {"sortie", "Output", "Sortie", "Output level.", "Volume de sortie."},
}};

// The last column is the row index divided by 8, which spreads nine choices evenly over 0 to 1:
// "1/4" is row 3, so 3 / 8 = 0.375, and "1/16T" is row 8, so 1.0. Adding, removing or moving a row
// changes the divisor or the index, and the values have to be worked out again.
const std::array<KorvaneDelayDivision, numKorvaneDelayDivisions> korvaneDelayDivisions{{
    {"1/16", "Sixteenth note", "Double croche", 0.0f},
    {"1/8", "Eighth note", "Croche", 0.125f},
    {"1/8.", "Dotted eighth", "Croche pointée", 0.25f},
    {"1/4", "Quarter note (one beat)", "Noire (un temps)", 0.375f},
    {"1/4.", "Dotted quarter", "Noire pointée", 0.5f},
    {"1/2", "Half note", "Blanche", 0.625f},
    {"1/8T", "Eighth-note triplet", "Triolet de croches", 0.75f},
    {"1/4T", "Quarter-note triplet", "Triolet de noires", 0.875f},
    {"1/16T", "Sixteenth-note triplet", "Triolet de doubles croches", 1.0f},
}};

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be local to its source file. "sortie" and "mix" must stay spelled as in
// their rows of korvaneParamTexts, or a lookup by these constants returns null.
const char* const delayTimeParamId = "dly_time";
const char* const upFrontParamId = "rev_front";
const char* const outputParamId = "sortie";
const char* const mixParamId = "mix";

// These two serve both as the English title and as a marker. The section tables use the constants
// instead of repeating the text, so a new wording here still agrees with the comparison in
// isClickableSection.
const char* const layersSectionTitle = "Layers";
const char* const timeSectionTitle = "Time";

namespace
{
// Each page's table is built on its own first use.
const std::vector<KorvaneSection>& simpleReverb()
{
    // The local static is built once and lives until the program ends, so a caller may keep the
    // returned reference. Both windows have four ids, but the second carries layersSectionTitle
    // and is therefore not clickable.
    static const std::vector<KorvaneSection> sections{
        {"Reverb", "Réverbe", {"rev_mix", "rev_time", "rev_pre", "rev_duck"}},
        {layersSectionTitle, "Couches", {"rev_l1", "rev_l2", "rev_l3", "rev_l4"}},
    };
    return sections;
}

const std::vector<KorvaneSection>& simpleDelay()
{
    // The empty id list of the second window is deliberate data: it yields no knobs from this
    // table and makes isClickableSection return false without looking at the title.
    static const std::vector<KorvaneSection> sections{
        {"Echo", "Écho", {"dly_mix", "dly_fb", "dly_duck", "dly_width"}},
        {timeSectionTitle, "Rythme", {}},
    };
    return sections;
}

const std::vector<KorvaneSection>& simpleSpace()
{
    // Both windows have ids and neither is titled "Layers", so this is the one simple view in
    // which both windows are clickable.
    static const std::vector<KorvaneSection> sections{
        {"Amount", "Dosage", {"space_level", "space_duck"}},
        {"Room", "Pièce", {"space_time", "space_pre"}},
    };
    return sections;
}

const std::vector<KorvaneSection>& advancedReverb()
{
    // Compared with the simple view this adds "rev_clear" and a window of four more settings,
    // while the four layer ids "rev_l1" to "rev_l4" appear in the simple view alone.
    static const std::vector<KorvaneSection> sections{
        {"Reverb", "Réverbe", {"rev_mix", "rev_time", "rev_pre", "rev_duck", "rev_clear"}},
        {"Room", "Pièce", {"rev_size", "rev_hf", "rev_lowcut", "rev_mod"}},
    };
    return sections;
}

const std::vector<KorvaneSection>& advancedDelay()
{
    // The first window repeats the simple view's four ids. The division row has no counterpart
    // here; its place is taken by the three tone and stereo settings.
    static const std::vector<KorvaneSection> sections{
        {"Echo", "Écho", {"dly_mix", "dly_fb", "dly_duck", "dly_width"}},
        {"Tone", "Couleur", {"dly_tone", "dly_lowcut", "dly_spread"}},
    };
    return sections;
}

const std::vector<KorvaneSection>& advancedSpace()
{
    // The first window gathers the four ids that the simple view splits over two windows, and the
    // second adds the remaining five "space_" rows of korvaneParamTexts.
    static const std::vector<KorvaneSection> sections{
        {"Background reverb", "Réverbe de fond", {"space_level", "space_duck", "space_time", "space_pre"}},
        {"Shape", "Forme", {"space_size", "space_hp", "space_lp", "space_mod", "space_width"}},
    };
    return sections;
}
} // namespace

const std::vector<KorvaneSection>& simpleViewSections(int page)
{
    if (page == 0)
        return simpleReverb();
    if (page == 1)
        return simpleDelay();
    return simpleSpace();
}

const std::vector<KorvaneSection>& advancedViewSections(int page)
{
    if (page == 0)
        return advancedReverb();
    if (page == 1)
        return advancedDelay();
    return advancedSpace();
}

const KorvaneParamText* findKorvaneParamText(const char* paramId)
{
    // strcmp has undefined behaviour on a null pointer, so null is turned away before the search
    // and gets the same answer as an unknown id.
    if (paramId == nullptr)
        return nullptr;
    // The ids are compared by their characters, because equal literals from different source files
    // need not share an address. The first match wins, and the result points into the constant
    // array, so it stays valid and must not be freed.
    for (const auto& row : korvaneParamTexts)
        if (std::strcmp(row.paramId, paramId) == 0)
            return &row;
    return nullptr;
}

bool isClickableSection(const KorvaneSection& section)
{
    // The id test comes first: "Time" has no ids and gives false at once. "Echo" has four ids and
    // another title, so it gives true; "Layers" has four ids too, but its title gives false. A
    // null title skips strcmp and counts as not "Layers".
    return !section.paramIds.empty() &&
           (section.titleEn == nullptr || std::strcmp(section.titleEn, layersSectionTitle) != 0);
}
