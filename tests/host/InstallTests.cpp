#include "HostFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
/** One place the installation puts a part, relative to the prefix as configured. */
struct InstalledPart
{
    const char* what;
    const char* folder;
    juce::File built;
    juce::String nameInFolder;
};

std::vector<InstalledPart> installedParts()
{
    return {
        { "VST3 bundle", TOVEL_INSTALL_VST3_DIR, hostfixtures::vst3Bundle(), "Tovel.vst3" },
        { "LV2 bundle", TOVEL_INSTALL_LV2_DIR, hostfixtures::lv2Bundle(), "Tovel.lv2" },
        { "standalone program", TOVEL_INSTALL_BIN_DIR, juce::File (TOVEL_STANDALONE_PROGRAM), "Tovel" },
        { "factory presets", TOVEL_INSTALL_PRESET_DIR, juce::File (TOVEL_FACTORY_PRESET_DIR), "" },
    };
}

bool isExecutable (const juce::File& file)
{
    return access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

/** Every file below built (or built itself) has an identical copy at the same place
    below installed. */
void expectSameTree (const juce::File& built, const juce::File& installed)
{
    if (built.existsAsFile())
    {
        ASSERT_TRUE (installed.existsAsFile()) << installed.getFullPathName();
        EXPECT_TRUE (installed.hasIdenticalContentTo (built)) << installed.getFullPathName();
        EXPECT_EQ (isExecutable (installed), isExecutable (built)) << installed.getFullPathName();
        return;
    }

    const auto files = built.findChildFiles (juce::File::findFiles, true);
    ASSERT_FALSE (files.isEmpty()) << built.getFullPathName();

    for (const auto& file : files)
        expectSameTree (file, installed.getChildFile (file.getRelativePathFrom (built)));
}

TEST (Installation, PerUserLayoutWhileThePrefixIsTheHomeFolder)
{
    // Hosts on Linux look for plug-ins in ~/.vst3 and ~/.lv2 without root, and ~/.local/bin
    // is on a desktop user's PATH; any other prefix gets the system layout.
    const auto perUser = juce::String (TOVEL_INSTALL_PREFIX) == juce::String (TOVEL_CONFIGURED_HOME);

    struct Case
    {
        const char* folder;
        const char* perUserFolder;
        const char* systemFolder;
    };
    const Case cases[] { { TOVEL_INSTALL_VST3_DIR, ".vst3", "lib/vst3" },
                         { TOVEL_INSTALL_LV2_DIR, ".lv2", "lib/lv2" },
                         { TOVEL_INSTALL_BIN_DIR, ".local/bin", "bin" },
                         { TOVEL_INSTALL_PRESET_DIR, ".vst3/presets/Quenmoor/Tovel", "share/vst3/presets/Quenmoor/Tovel" } };

    if (TOVEL_INSTALL_FOLDERS_OVERRIDDEN)
        GTEST_SKIP() << "install folders set by hand in this build";

    for (const auto& c : cases)
        EXPECT_STREQ (c.folder, perUser ? c.perUserFolder : c.systemFolder);
}

TEST (Installation, StagedInstallPutsEveryPartCompleteInItsFolder)
{
    for (const auto& part : installedParts())
        if (juce::File::isAbsolutePath (part.folder))
            GTEST_SKIP() << part.what << " goes to an absolute folder, which a staged install cannot move";

    // The two ways to stage an installation: another prefix at install time, and DESTDIR
    // in front of the configured prefix.
    struct Way
    {
        const char* name;
        bool useDestDir;
    };
    const Way ways[] { { "--prefix", false }, { "DESTDIR", true } };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        juce::TemporaryFile stage;
        ASSERT_TRUE (stage.getFile().createDirectory());
        const auto stagePath = stage.getFile().getFullPathName();

        auto command = juce::String (TOVEL_CMAKE_COMMAND).quoted ('\'') + " --install " + juce::String (TOVEL_BUILD_ROOT).quoted ('\'');
        auto root = stage.getFile();

        if (way.useDestDir)
        {
            command = "DESTDIR=" + stagePath.quoted ('\'') + " " + command;
            root = juce::File (stagePath + TOVEL_INSTALL_PREFIX);
        }
        else
        {
            command += " --prefix " + stagePath.quoted ('\'');
        }

        ASSERT_EQ (std::system ((command + " > /dev/null").toRawUTF8()), 0) << command;

        for (const auto& part : installedParts())
        {
            SCOPED_TRACE (part.what);
            expectSameTree (part.built, root.getChildFile (part.folder).getChildFile (part.nameInFolder));
        }

        stage.getFile().deleteRecursively();
    }
}
} // namespace
