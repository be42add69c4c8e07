#include "processor/KorvaneProcessor.h"

#include "processor/AutoRec.h"
#include "processor/AutoRecState.h"
#include "processor/EditorFactory.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterTable.h"

KorvaneProcessor::KorvaneProcessor()
{
    parameters =
        std::make_unique<juce::AudioProcessorValueTreeState>(*this, nullptr, "QuarnKorvane", createParameterLayout());
    lookUpParameters();
    processorLayoutsChanged(); // the base classes' constructors set the first layout without us
    panelPageCount = numPanelPages;
    autoRec = std::make_unique<AutoRec>(*this, &KorvaneProcessor::isRecordableParameter);
}

KorvaneProcessor::~KorvaneProcessor()
{
    autoRec.reset();
    for (const auto& row : params::table)
        parameters->removeParameterListener(row.id, &parameterMoves);
}

bool KorvaneProcessor::isRecordableParameter(const juce::String& parameterId)
{
    return params::has(parameterId, ParamFlag::recordable);
}

const std::vector<FactoryPreset>& KorvaneProcessor::getFactoryPresets()
{
    return korvaneFactoryPresets();
}

// The window is built by the interface; the processor never includes the interface's headers.
juce::AudioProcessorEditor* KorvaneProcessor::createEditor()
{
    return createKorvaneEditor(*this, *autoRec);
}

void KorvaneProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    autorecstate::saveStateWithLanes(*this, *autoRec, destData);
}

void KorvaneProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    autorecstate::restoreStateWithLanes(*this, *autoRec, data, sizeInBytes);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvaneProcessor();
}
