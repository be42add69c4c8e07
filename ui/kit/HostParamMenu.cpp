#include "ui/kit/HostParamMenu.h"

#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Settings.h"

namespace ombry::ui
{
namespace
{
const Txt automationHint{
    "To automate it: in FL, Tools menu \xe2\x86\x92 Last tweaked \xe2\x86\x92 Create automation clip",
    "Pour l'automatiser : dans FL, menu Tools \xe2\x86\x92 Last tweaked \xe2\x86\x92 Create automation clip"};

// One complete change with the value it already has: the host takes it as the last parameter the
// user touched, which is the one its "Last tweaked" menu acts on.
void touchForHost(juce::AudioProcessorParameter& p)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost(p.getValue());
    p.endChangeGesture();
}

bool showHostMenu(juce::Component& root, const juce::AudioProcessorParameter& p, juce::Point<int> pos)
{
    auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(&root);
    if (editor == nullptr)
        return false;
    auto* context = editor->getHostContext();
    if (context == nullptr)
        return false;
    // A host may answer without a menu; then the hint stands in for it.
    auto menu = context->getContextMenuForParameter(&p);
    if (menu == nullptr)
        return false;
    menu->showNativeMenu(pos);
    return true;
}
} // namespace

juce::String HostParamMenu::paramIdAt(juce::Component* component) const
{
    // The nearest component with the property wins; the root itself is not examined.
    for (auto* c = component; c != nullptr && c != root; c = c->getParentComponent())
        if (c->getProperties().contains(componentProperty::param))
            return c->getProperties()[componentProperty::param].toString();
    return {};
}

void HostParamMenu::mouseUp(const juce::MouseEvent& e)
{
    if (!e.mods.isRightButtonDown() || e.mouseWasDraggedSinceMouseDown() || state == nullptr || root == nullptr)
        return;

    const auto id = paramIdAt(e.eventComponent);
    if (id.isEmpty())
        return;
    auto* p = state->getParameter(id);
    if (p == nullptr)
        return;

    const auto pos = root->getLocalPoint(e.eventComponent, e.getPosition());
    const bool french = isFrench();
    juce::Component::SafePointer<juce::Component> target(root);

    juce::MessageManager::callAsync(
        [target, p, pos, french]
        {
            if (target == nullptr)
                return;
            touchForHost(*p);
            if (showHostMenu(*target, *p, pos))
                return;
            // The menu window asks nobody for its look: it wears the window's.
            auto menu = fallbackMenu(*p, french);
            menu.setLookAndFeel(&target->getLookAndFeel());
            menu.showMenuAsync(
                juce::PopupMenu::Options().withTargetComponent(target.getComponent()).withMousePosition());
        });
}

juce::PopupMenu HostParamMenu::fallbackMenu(const juce::AudioProcessorParameter& p, bool french)
{
    juce::PopupMenu menu;
    menu.addSectionHeader(p.getName(48));
    // Disabled, because the hint is there to be read, not chosen.
    menu.addItem(1, automationHint.get(french), false);
    return menu;
}
} // namespace ombry::ui
