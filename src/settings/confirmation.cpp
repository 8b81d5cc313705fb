/*
 * Carries the texts of the settings dialog's two boxes into the shared Variables, the port by way
 * of portFromBox, then saves them and clears the start-up flags.
 */
#include "settings/confirmation.h"

#include "common/variables.h"
#include "settings/portsetting.h"
#include "settings/settingsfile.h"

namespace vorlane {

std::string removeComPrefix(const std::string &portBoxText)
{
    static const std::string Com = "COM";
    std::string result;
    result.reserve(portBoxText.size());
    std::size_t from = 0;
    for (std::size_t at = portBoxText.find(Com); at != std::string::npos;
         at = portBoxText.find(Com, from)) {
        // Removed pieces are not searched again once joined: "CCOMOM" gives "COM".
        result.append(portBoxText, from, at - from);
        from = at + Com.size();
    }
    result.append(portBoxText, from, std::string::npos);
    return result;
}

std::string portFromBox(const std::string &portBoxText)
{
    return PortSetting(portBoxText).isDevicePath() ? portBoxText : removeComPrefix(portBoxText);
}

bool ConfirmSettings(Variables &vars, const std::string &portBoxText,
    const std::string &speedBoxText, const SettingsLocation &settings, std::string *saveFailure)
{
    vars.Port = portFromBox(portBoxText);
    vars.Speed = speedBoxText;
    const bool saved = SaveSettings(vars, settings, saveFailure);
    // Cleared whatever saved says, so a failed write does not hold up the start; the caller learns
    // of it from the result.
    vars.AwaitingSettings = false;
    vars.Searching = false;
    return saved;
}

} // namespace vorlane
