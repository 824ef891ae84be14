// The manual page and the README's command-line section say what --help says: the same
// options with the same argument names, and no option that the tool does not take.

#include <options/RenderOptions.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

namespace
{
/** An option as a reference lists it: its short name, if any, and its argument's name. */
struct Entry
{
    std::string shortName;
    std::string argument; // empty for a flag
};

using Reference = std::map<std::string, Entry>; // by long name

/** One line naming an option ("-o, --output PATH", "--bits 16|24|32f") as an entry. */
bool readEntry (const std::string& line, Reference& reference)
{
    static const std::regex entry (R"(^\s*(?:(-[a-zA-Z])\s*,\s*)?(--[a-z][a-z0-9-]*)(?:\s+(\S+))?\s*$)");
    std::smatch match;

    if (! std::regex_match (line, match, entry))
        return false;

    reference[match[2]] = { match[1], match[3] };
    return true;
}

/** The options --help lists: each line that starts with an option, up to the two spaces
    before its description. */
Reference helpReference()
{
    Reference reference;
    const auto lines = juce::StringArray::fromLines (renderUsageText());

    for (const auto& line : lines)
        if (line.startsWith ("  -"))
            EXPECT_TRUE (readEntry (line.trimStart().upToFirstOccurrenceOf ("  ", false, false).toStdString(), reference)) << "a --help line the test cannot read: " << line;

    return reference;
}

juce::String sourceFile (const char* relative)
{
    return juce::File (TOVEL_SOURCE_DIR).getChildFile (relative).loadFileAsString();
}

/** Troff's markup off a line: "\-" is "-", fonts and quotes go. */
std::string plainTroff (juce::String line)
{
    for (const auto* macro : { ".BR ", ".B ", ".IR ", ".I " })
        if (line.startsWith (macro))
            line = line.substring ((int) strlen (macro));

    return line.replace ("\\-", "-").replace ("\\fI", "").replace ("\\fR", "").replace ("\\fB", "").replace ("\"", "").replace (" , ", ",").toStdString();
}

/** The tagged paragraphs (.TP) of the manual page's OPTIONS section. */
Reference manualReference (const juce::String& page)
{
    Reference reference;
    const auto lines = juce::StringArray::fromLines (page);
    bool inOptions = false;

    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].startsWith (".SH"))
            inOptions = lines[i] == ".SH OPTIONS";
        else if (inOptions && lines[i] == ".TP" && i + 1 < lines.size())
            EXPECT_TRUE (readEntry (plainTroff (lines[i + 1]), reference)) << "an option's tag the test cannot read: " << lines[i + 1];
    }

    return reference;
}

/** Every --option word in a text. */
std::set<std::string> optionWords (const std::string& text)
{
    static const std::regex word (R"((?:^|[^a-zA-Z0-9-])(--[a-z][a-z0-9-]*))");
    std::set<std::string> words;

    for (std::sregex_iterator i (text.begin(), text.end(), word), end; i != end; ++i)
        words.insert ((*i)[1]);

    return words;
}

/** The README's section on the command line, up to the next heading of its level. */
std::string readmeCommandLineSection()
{
    const auto lines = juce::StringArray::fromLines (sourceFile ("README.md"));
    juce::String section;
    int level = 0;

    for (const auto& line : lines)
    {
        const int hashes = line.startsWith ("#") ? line.indexOfChar (' ') : 0;

        if (level > 0 && hashes > 0 && hashes <= level)
            break;

        if (level == 0 && hashes > 0 && (line.containsIgnoreCase ("command line") || line.containsIgnoreCase ("command-line") || line.contains ("tovel-render")))
            level = hashes;
        else if (level > 0)
            section << line << "\n";
    }

    return section.toStdString();
}
} // namespace

TEST (RenderManual, ListsTheOptionsOfHelpWithTheirArguments)
{
    const auto help = helpReference();
    const auto manual = manualReference (sourceFile ("packaging/linux/tovel-render.1"));
    ASSERT_GE (help.size(), 20u) << "--help lists too few options for the test to have read it:\n"
                                 << renderUsageText();

    for (const auto& [name, entry] : help)
    {
        SCOPED_TRACE (name);
        const auto found = manual.find (name);
        ASSERT_NE (found, manual.end()) << "tovel-render(1) does not describe " << name;
        EXPECT_EQ (found->second.shortName, entry.shortName);
        EXPECT_EQ (found->second.argument, entry.argument);
    }

    for (const auto& [name, entry] : manual)
        EXPECT_EQ (help.count (name), 1u) << "tovel-render(1) describes " << name << ", which --help does not list";
}

TEST (RenderManual, NamesNoOptionThatHelpLacks)
{
    const auto help = helpReference();
    const auto page = juce::StringArray::fromLines (sourceFile ("packaging/linux/tovel-render.1"));
    std::string manualText;

    for (const auto& line : page)
        if (! line.startsWith (".SH EXAMPLES") && ! line.contains ("ffmpeg"))
            manualText += plainTroff (line) + "\n";

    const auto readme = readmeCommandLineSection();
    ASSERT_FALSE (optionWords (readme).empty()) << "the README has no command-line section naming an option";

    for (const auto& [source, text] : { std::pair { "tovel-render(1)", manualText }, { "README.md", readme } })
        for (const auto& word : optionWords (text))
            EXPECT_EQ (help.count (word), 1u) << source << " names " << word << ", which --help does not list";
}
