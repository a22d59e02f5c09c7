#include "engine/TextLookup.h"

namespace evenset
{
namespace
{
struct Row
{
    const char* english;
    const char* spanish;
};

// English key -> Spanish text, in table order.
const Row rows[] = {
    { "cut %1 to %2", "cortado de %1 a %2" },
    { "mono", "mono" },
    { "stereo", "est\xc3\xa9reo" },
};
} // namespace

void buildTranslations (TranslationTable& table)
{
    for (const auto& row : rows)
        table[juce::String::fromUTF8 (row.english)] = juce::String::fromUTF8 (row.spanish);
}
} // namespace evenset
