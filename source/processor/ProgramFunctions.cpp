// The seven factory presets as the processor's programs.

#include <settings/Presets.h>
#include "TovelProcessor.h"

namespace
{
int clampProgramIndex (int index, int numPrograms)
{
    return juce::jlimit (0, numPrograms - 1, index);
}
} // namespace

int TovelProcessor::getNumPrograms() { return (int) presetTable.size(); }

int TovelProcessor::getCurrentProgram() { return currentProgram; }

void TovelProcessor::setCurrentProgram (int index)
{
    currentProgram = clampProgramIndex (index, getNumPrograms());

    // Single notified changes with no gesture: a recording host records them as automation.
    for (const auto& [parameter, value] : presetValues (presetTable[(size_t) currentProgram]))
        setParameterPlainValue (parameters.getParameter (parameterIdTable[(size_t) parameter]), value);
}

const juce::String TovelProcessor::getProgramName (int index)
{
    return presetTable[(size_t) clampProgramIndex (index, getNumPrograms())].name;
}

void TovelProcessor::changeProgramName (int, const juce::String&) {}
