#pragma once

#include <array>
#include <string_view>

namespace vantorel::presentation::text_keys {

// Keys of every text the window shows; the texts live in the bundle's string tables.
inline constexpr std::string_view window = "sensors.window";
inline constexpr std::string_view rpm = "sensors.rpm";  // one "%s": the joined fan speeds
inline constexpr std::string_view noFans = "sensors.noFans";
inline constexpr std::string_view readings = "sensors.readings";
inline constexpr std::string_view cpu = "sensors.cpu";
inline constexpr std::string_view gpu = "sensors.gpu";
inline constexpr std::string_view chip = "sensors.chip";
inline constexpr std::string_view battery = "sensors.battery";
inline constexpr std::string_view ssd = "sensors.ssd";
inline constexpr std::string_view fans = "sensors.fans";
inline constexpr std::string_view agentOn = "sensors.agent.on";
inline constexpr std::string_view agentNeedsApproval = "sensors.agent.needsApproval";
inline constexpr std::string_view agentOff = "sensors.agent.off";
inline constexpr std::string_view agentApproval = "sensors.agent.approval";
inline constexpr std::string_view agentOpenLoginItems = "sensors.agent.openLoginItems";
inline constexpr std::string_view agentNotInstalled = "sensors.agent.notInstalled";
inline constexpr std::string_view agentToggle = "sensors.agent.toggle";
inline constexpr std::string_view agentFailed = "sensors.agent.failed";  // one "%s": the error
inline constexpr std::string_view removeTitle = "sensors.remove.title";
inline constexpr std::string_view removeStepsAgent = "sensors.remove.stepsAgent";
inline constexpr std::string_view close = "sensors.close";

inline constexpr std::array<std::string_view, 21> all{
    window,
    rpm,
    noFans,
    readings,
    cpu,
    gpu,
    chip,
    battery,
    ssd,
    fans,
    agentOn,
    agentNeedsApproval,
    agentOff,
    agentApproval,
    agentOpenLoginItems,
    agentNotInstalled,
    agentToggle,
    agentFailed,
    removeTitle,
    removeStepsAgent,
    close,
};

}  // namespace vantorel::presentation::text_keys
