/*
 * Names the lookup keys of the interface texts as compile-time constants, so that a mistyped name
 * fails to compile instead of failing at lookup. Each constant is its key without the leading
 * "sensors.", with the remaining dots replaced by camel case: "sensors.agent.openLoginItems" is
 * agentOpenLoginItems. The views point at string literals, which live as long as the program, so a
 * ReadingRow can hold one without owning it. The closing array gathers the same keys for code that
 * has to go through the whole set.
 */
#pragma once

#include <array>
#include <string_view>

namespace vantorel::presentation::text_keys {

// Keys of every text the window and the panel indicator show; the texts live in the bundle's string
// tables.
inline constexpr std::string_view window = "sensors.window";
// Where a key is marked with "%s", its text in every language has to keep that one placeholder,
// since the value is inserted there. Changing the string on the right also means changing the key
// in the string tables; renaming the constant does not.
inline constexpr std::string_view rpm = "sensors.rpm";  // one "%s": the joined fan speeds
// Distinct from noReading: spokenFans uses noReading only when there is no snapshot at all, not
// when a snapshot lists no fans.
inline constexpr std::string_view noFans = "sensors.noFans";
inline constexpr std::string_view readings = "sensors.readings";
// From here to `fans`, the keys are the row labels used by readingRows. They stand in the same
// order, but the order on screen is set there, so moving these lines does not move a row.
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
// Said by screen readers for a reading that has no value, where the window shows the en dash.
inline constexpr std::string_view noReading = "sensors.noReading";

// The panel indicator's texts.
inline constexpr std::string_view menubarOpen = "sensors.menubar.open";
inline constexpr std::string_view menubarStartAtLogin = "sensors.menubar.startAtLogin";
inline constexpr std::string_view menubarQuit = "sensors.menubar.quit";
inline constexpr std::string_view menubarReading = "sensors.menubar.reading";
// A key of its own beside agentOff, "sensors.menubar.agentOff" against "sensors.agent.off", so the
// indicator and the window can word the state differently. A change to one text leaves the other
// as it was.
inline constexpr std::string_view menubarAgentOff = "sensors.menubar.agentOff";
inline constexpr std::string_view menubarAgentNotAnswering = "sensors.menubar.agentNotAnswering";
inline constexpr std::string_view menubarUnsigned = "sensors.menubar.unsigned";
inline constexpr std::string_view menubarBadSignature = "sensors.menubar.badSignature";
inline constexpr std::string_view menubarUntrusted = "sensors.menubar.untrusted";
inline constexpr std::string_view menubarRequirementNotMet = "sensors.menubar.requirementNotMet";
inline constexpr std::string_view menubarOtherUser = "sensors.menubar.otherUser";
inline constexpr std::string_view menubarNoReadings = "sensors.menubar.noReadings";
inline constexpr std::string_view menubarWarnWhenHot = "sensors.menubar.warnWhenHot";
inline constexpr std::string_view menubarHistory = "sensors.menubar.history";

// The warnings of a hot machine; each takes one "%s": the whole degrees.
inline constexpr std::string_view warningChip = "sensors.warning.chip";
inline constexpr std::string_view warningSsd = "sensors.warning.ssd";
inline constexpr std::string_view warningBattery = "sensors.warning.battery";

// The history window's texts.
inline constexpr std::string_view historyWindow = "sensors.history.window";
inline constexpr std::string_view historyRangeLabel = "sensors.history.rangeLabel";
// Each range has a complete text of its own, with no number to insert, so a translation can choose
// the right plural form for each.
inline constexpr std::string_view historyTenMinutes = "sensors.history.tenMinutes";
inline constexpr std::string_view historyOneHour = "sensors.history.oneHour";
inline constexpr std::string_view historyOneDay = "sensors.history.oneDay";
inline constexpr std::string_view historySevenDays = "sensors.history.sevenDays";
inline constexpr std::string_view historyThirtyDays = "sensors.history.thirtyDays";
inline constexpr std::string_view historyRangeIs = "sensors.history.rangeIs";  // one "%s"
// Separate from chip, ssd and battery above, so rewording a label in the history leaves the label
// in the readings alone.
inline constexpr std::string_view historyChip = "sensors.history.chip";
inline constexpr std::string_view historySsd = "sensors.history.ssd";
inline constexpr std::string_view historyBattery = "sensors.history.battery";
inline constexpr std::string_view historyFans = "sensors.history.fans";
// The singular takes an argument and the plural historyFans does not, so the two cannot be
// swapped.
inline constexpr std::string_view historyFan = "sensors.history.fan";          // one "%s"
inline constexpr std::string_view historyMinimum = "sensors.history.minimum";  // one "%s"
inline constexpr std::string_view historyMean = "sensors.history.mean";        // one "%s"
inline constexpr std::string_view historyMaximum = "sensors.history.maximum";  // one "%s"
inline constexpr std::string_view historyLatest = "sensors.history.latest";    // one "%s"
inline constexpr std::string_view historyEmpty = "sensors.history.empty";
inline constexpr std::string_view historyEmptyHint = "sensors.history.emptyHint";
inline constexpr std::string_view historyExport = "sensors.history.export";
inline constexpr std::string_view historyExportTitle = "sensors.history.exportTitle";
inline constexpr std::string_view historyExportSave = "sensors.history.exportSave";
inline constexpr std::string_view historyExportCancel = "sensors.history.exportCancel";
inline constexpr std::string_view historyExported = "sensors.history.exported";          // one "%s"
inline constexpr std::string_view historyExportFailed = "sensors.history.exportFailed";  // one "%s"
inline constexpr std::string_view historyReadFailed = "sensors.history.readFailed";      // one "%s"

// Lists every key declared above, in order of declaration. A new key needs an entry here and a
// higher count: the compiler rejects more than 65 entries, but with fewer it silently fills the
// rest with empty views, and a key left out altogether also compiles. The array stands last
// because its entries must already be declared.
inline constexpr std::array<std::string_view, 65> all{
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
    noReading,
    menubarOpen,
    menubarStartAtLogin,
    menubarQuit,
    menubarReading,
    menubarAgentOff,
    menubarAgentNotAnswering,
    menubarUnsigned,
    menubarBadSignature,
    menubarUntrusted,
    menubarRequirementNotMet,
    menubarOtherUser,
    menubarNoReadings,
    menubarWarnWhenHot,
    menubarHistory,
    warningChip,
    warningSsd,
    warningBattery,
    historyWindow,
    historyRangeLabel,
    historyTenMinutes,
    historyOneHour,
    historyOneDay,
    historySevenDays,
    historyThirtyDays,
    historyRangeIs,
    historyChip,
    historySsd,
    historyBattery,
    historyFans,
    historyFan,
    historyMinimum,
    historyMean,
    historyMaximum,
    historyLatest,
    historyEmpty,
    historyEmptyHint,
    historyExport,
    historyExportTitle,
    historyExportSave,
    historyExportCancel,
    historyExported,
    historyExportFailed,
    historyReadFailed,
};

}  // namespace vantorel::presentation::text_keys
