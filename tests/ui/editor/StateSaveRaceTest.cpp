#include "processor/StateChunk.h"
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// A host may save the project from a thread of its own while the user works in the window. Every
// chunk saved meanwhile must be a whole state, and the window's writes into the state tree (zoom,
// page, drawer, key source, preset) must never meet the save's copy of that tree. The sanitizer
// build runs this test to see that they do not.
TEST(StateSaveRace, SavingFromAnotherThreadWhileTheWindowWritesItsState)
{
    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    auto editor = editortest::openEditor(processor);
    auto& panel = editor->panel;

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, wholeSaves{0};
    std::thread saver(
        [&]
        {
            while (!stop.load())
            {
                juce::MemoryBlock chunk;
                processor.getStateInformation(chunk);
                if (auto xml = ombry::decodeStateChunk(chunk.getData(), static_cast<int>(chunk.getSize()));
                    xml != nullptr && xml->hasTagName("QuarnKorvane") && xml->getChildByName("AUTOREC") != nullptr)
                    ++wholeSaves;
                ++saves;
            }
        });

    // The writes start once the saver runs, and go on until it has saved many times meanwhile.
    while (saves.load() == 0)
        std::this_thread::yield();
    const int savesBefore = saves.load();
    for (int step = 0; step < 1000 || saves.load() < savesBefore + 200; ++step)
    {
        editor->cycleZoom();
        panel.setPage(step % 3);
        editor->side.toggleDrawer();
        processor.keySourceChosen(step % 2 == 0 ? "Kick" : "");
        processor.chooseFactoryPreset(step % 11);
    }
    stop.store(true);
    saver.join();

    EXPECT_EQ(wholeSaves.load(), saves.load());

    // The last save holds what the window wrote last.
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    KorvaneProcessor restored;
    restored.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    const auto& live = processor.getParameterState()->state;
    for (const char* property : {"uiZoom", "page", "auto_drawer", "key_source", "preset"})
        EXPECT_EQ(restored.getStateProperty(property).toString(), live.getProperty(property).toString()) << property;

    editor.reset();
    controltest::runPendingMessages();
}
