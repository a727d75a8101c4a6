#include "sim/SimFaultOptions.h"

#include <type_traits>

QString SimFaultOption::ArgumentName() const
{
    return std::visit(
        [](auto setter) {
            using Setter = decltype(setter);
            if constexpr (std::is_same_v<Setter, Delay>)
                return QStringLiteral("ms");
            else if constexpr (std::is_same_v<Setter, Text>)
                return QStringLiteral("text");
            else if constexpr (std::is_same_v<Setter, HostBytes>)
                return QStringLiteral("bytes");
            else
                return QString();
        },
        set);
}

const std::vector<SimFaultOption>& SimFaultOptions()
{
    using Option = SimFaultOption;
    using std::chrono::milliseconds;
    static const std::vector<SimFaultOption> options{
        {"silent", "Send nothing at all.", Option::Switch([](SimFaults& f) { f.SetSilent(true); })},
        {"ack-delay", "Acknowledge each character this late.",
         Option::Delay([](SimFaults& f, milliseconds time) { f.SetAckDelay(time); })},
        {"wrong-ack", "Acknowledge with 0x3F 0x0D instead of 0x3E 0x0D.",
         Option::Switch([](SimFaults& f) { f.SetWrongAck(QByteArrayLiteral("?\r")); })},
        {"split-ack", "Leave this long between the two bytes of an acknowledgement.",
         Option::Delay([](SimFaults& f, milliseconds time) { f.SetSplitAck(time); })},
        {"ack-stray", "Send these bytes behind each acknowledgement.",
         Option::Text([](SimFaults& f, const QByteArray& bytes) { f.SetAckStray(bytes); })},
        {"no-reply", "Never answer a query.", Option::Switch([](SimFaults& f) { f.SetNoReply(true); })},
        {"reply-delay", "Answer queries this late.",
         Option::Delay([](SimFaults& f, milliseconds time) { f.SetReplyDelay(time); })},
        {"split-reply", "Leave this long between the bytes of a reply.",
         Option::Delay([](SimFaults& f, milliseconds time) { f.SetSplitReply(time); })},
        {"reply-without-cr", "Leave the CR off every reply.",
         Option::Switch([](SimFaults& f) { f.SetReplyWithoutCr(true); })},
        {"unplug-after", "Pull the line after this many bytes from the host.",
         Option::HostBytes([](SimFaults& f, int count) { f.UnplugAfter(count); })},
    };
    return options;
}
