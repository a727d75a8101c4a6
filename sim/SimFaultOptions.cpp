/*
 * Ties each fault's option name to its help text, the kind of argument it takes and the function
 * that applies it. A caller picks an entry, reads the argument into the Value field that matches
 * its kind, and passes that with a SimFaults object to the entry's setter. The entries hold no
 * state of any line, so one table serves every endpoint.
 */
#include "sim/SimFaultOptions.h"

QString SimFaultOption::ArgumentName() const
{
    // There is no default case, so a compiler can warn when a new kind is not handled here; the
    // return below covers values outside the enumeration.
    switch (argument) {
    case Argument::None:
        return QString();
    case Argument::Delay:
        return QStringLiteral("ms");
    case Argument::Text:
        return QStringLiteral("text");
    case Argument::HostBytes:
        return QStringLiteral("bytes");
    }
    return QString();
}

const std::vector<SimFaultOption>& SimFaultOptions()
{
    using Argument = SimFaultOption::Argument;
    using Value = SimFaultOption::Value;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The lambdas capture nothing, which is what lets them convert to the plain function
    // pointer Set. Switching wrong-ack off stores an empty text, which the endpoint takes as no
    // replacement.
    static const std::vector<SimFaultOption> options{
        {"silent", "Send nothing at all.", Argument::None, true,
         [](SimFaults& f, const Value& v) { f.SetSilent(v.on); }},
        {"ack-delay", "Acknowledge each character this late.", Argument::Delay, true,
         [](SimFaults& f, const Value& v) { f.SetAckDelay(v.time); }},
        {"wrong-ack", "Acknowledge with 0x3F 0x0D instead of 0x3E 0x0D.", Argument::None, true,
         [](SimFaults& f, const Value& v) { f.SetWrongAck(v.on ? QByteArrayLiteral("?\r") : QByteArray()); }},
        {"split-ack", "Leave this long between the two bytes of an acknowledgement.", Argument::Delay, true,
         [](SimFaults& f, const Value& v) { f.SetSplitAck(v.time); }},
        {"ack-stray", "Send these bytes behind each acknowledgement.", Argument::Text, true,
         [](SimFaults& f, const Value& v) { f.SetAckStray(v.bytes); }},
        {"no-reply", "Never answer a query.", Argument::None, true,
         [](SimFaults& f, const Value& v) { f.SetNoReply(v.on); }},
        {"reply-delay", "Answer queries this late.", Argument::Delay, true,
         [](SimFaults& f, const Value& v) { f.SetReplyDelay(v.time); }},
        {"split-reply", "Leave this long between the bytes of a reply.", Argument::Delay, true,
         [](SimFaults& f, const Value& v) { f.SetSplitReply(v.time); }},
        {"reply-without-cr", "Leave the CR off every reply.", Argument::None, true,
         [](SimFaults& f, const Value& v) { f.SetReplyWithoutCr(v.on); }},
        {"unplug-after", "Pull the line after this many bytes from the host.", Argument::HostBytes, false,
         [](SimFaults& f, const Value& v) { f.UnplugAfter(v.count); }},
    };
    return options;
}
