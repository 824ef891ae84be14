// The standalone program: the framework's standalone window and audio holder, run by an
// application that keeps the settings file up to date while the program runs, sets a
// damaged one aside, and quits cleanly on the signals a terminal, a desktop or a service
// manager sends. Otherwise it does what the framework's own standalone application does.

#include "MutedNoticeFit.h"
#include "QuitSignals.h"
#include "SetAsideNotice.h"
#include "SettingsSaver.h"
#include "UnreadableSettings.h"

#include "StandaloneWindow.h"

namespace tovel
{
//==============================================================================
class TovelStandaloneApp final : public juce::JUCEApplication
{
public:
    TovelStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#else
        options.folderName = "";
#endif
        appProperties.setStorageParameters (options);
        settingsKeptAs = setAsideUnreadableSettings (options.getDefaultFile());
    }

    const juce::String getApplicationName() override
    {
        return juce::CharPointer_UTF8 (JucePlugin_Name);
    }
    const juce::String getApplicationVersion() override
    {
        return JucePlugin_VersionString;
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Before the window, so that a signal during start-up waits for the event loop.
        quitSignals = std::make_unique<QuitSignals> ([this]
                                                     { systemRequestedQuit(); });

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                     juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                                     appProperties.getUserSettings(),
                                                                     false);
        mutedNoticeFit = std::make_unique<MutedNoticeFit> (*mainWindow);

        if (settingsKeptAs != juce::File())
            setAsideNotice = std::make_unique<SetAsideNotice> (*mainWindow, settingsKeptAs);

        mainWindow->setVisible (true);
        settingsSaver = std::make_unique<SettingsSaver> (*appProperties.getUserSettings(), *mainWindow);
    }

    void shutdown() override
    {
        settingsSaver = nullptr;
        setAsideNotice = nullptr;
        mutedNoticeFit = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
        quitSignals = nullptr;
    }

    // A signal and the desktop's quit request end here. The close button saves the
    // same way and quits directly.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (settingsSaver != nullptr)
            settingsSaver->saveNow();

        // An open dialog or menu is closed first; the quit follows once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
                                         {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit(); });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    juce::File settingsKeptAs;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<MutedNoticeFit> mutedNoticeFit;
    std::unique_ptr<SetAsideNotice> setAsideNotice;
    std::unique_ptr<SettingsSaver> settingsSaver;
};

} // namespace tovel

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new tovel::TovelStandaloneApp();
}
