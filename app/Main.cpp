/*
 * Starts the JUCE application through its own main, with the argument strings frameworkArguments
 * returns; arguments keeps those strings alive while the framework runs.
 */
#include "app/CommandLine.h"
#include "app/EvensetApplication.h"

#include <string>
#include <vector>

JUCE_CREATE_APPLICATION_DEFINE (EvensetApplication)

// The framework's start-up, given the arguments as frameworkArguments makes them.
int main (int argc, char* argv[])
{
    const auto arguments = evenset::frameworkArguments (argc, argv);
    std::vector<const char*> pointers;
    for (const auto& argument : arguments)
        pointers.push_back (argument.c_str());
    // The pointer array ends in a null pointer, as argv does.
    pointers.push_back (nullptr);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, pointers.data());
}
