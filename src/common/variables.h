#pragma once

#include <cstdint>
#include <string>

namespace vorlane {

// The program-wide state that the start-up, the settings dialog and the output switches share.
// One object, owned by the program and handed to the parts by reference.
// Texts are bytes in the system's 8-bit encoding, as they stand in Settings.ini.
struct Variables
{
    std::string Port; // serial port number as digits ("2"), or a device path
    std::string Speed; // line speed in bits per second as digits ("38400")

    std::uint8_t State = 0; // output mask: 4 = "3W Led", 2 = "Keyboard", 1 = "Monitor"
    bool LedOn = false;
    bool KeyboardOn = false;
    bool MonitorOn = false;

    // Set by the start-up while it waits for the settings dialog; cleared by its confirmation.
    bool AwaitingSettings = false;
    // Set by the start-up each time a greeting goes unanswered; a confirmation clears it,
    // which the polling loop takes as the order to reopen the line with the new values.
    bool Searching = false;

    std::string Reply; // what the line gave after the last "P": empty or one byte
    std::uint8_t Brightness = 0; // brightness of the "3W Led" output in percent
};

} // namespace vorlane
