#pragma once
// Fault injection through <root>/faults.json, read afresh at every request and every tool run.
//
// The file is one JSON object. Each member's name says what it applies to; its value is one fault
// object, or an array of them (the first one whose window covers the match applies).
//
// Names for HTTP requests:   "<METHOD> <path>"     e.g. "GET /fmws/serverinfo"
//                            "<METHOD> <prefix>*"  e.g. "PATCH /fmi/admin/api/v2/databases/*"
//                            "* <path or prefix*>" any method;  "<path or prefix*>" alone is the same
//   The path is matched without its query string, as received (not percent-decoded). When several
//   names match, the most specific one is used: an exact path beats a prefix, a longer prefix beats a
//   shorter one, a named method beats "*".
// The name "stop" is the simulator's own stop by SIGTERM or SIGINT (only "holdUntil" applies to it).
// Names for the fake fmsadmin: "fmsadmin" (every run) or "fmsadmin <WORDS>", e.g. "fmsadmin START",
//   "fmsadmin START FMSE", "fmsadmin GET SERVERCONFIG". WORDS are compared, upper-cased, with the
//   first words of the run's command (its arguments without the options -u/-p/-y...); the name with
//   the most words that matches is used.
//
// Members of a fault object (all optional):
//   "nth": N        apply from the Nth match of this name on (1-based; default 1)
//   "count": N      apply to N matches from "nth" on (default: every one); "once": true is count 1
//   For HTTP:
//   "status": 500   HTTP status of the answer
//   "body": "..."   the answer's body, sent instead of the normal one (any text: not JSON, empty, ...)
//   "contentType"   Content-Type sent with "body" (default "application/json; charset=utf-8")
//   "drop": "data.ServerVersion" or ["a.b", "c"]   remove members (dotted paths) from the JSON answer
//   "set": {"data.ServerVersion": 19.1}          replace or add members (dotted paths) in the answer
//   "refuse": true  a login is refused as with a wrong password; any other request as with a bad token
//   "delayMs": N    wait N ms before answering
//   "stallMs": N    send part of the answer, then stay silent for N ms and close the connection
//   "stallPart"     what goes out before the silence: "headers" (default), "partial" (headers and
//                   half of the body) or "none"
//   "trickleMs": N  send the answer (head and body) one byte every N ms, then finish as usual
//   "endless": true send the head, then a chunked body that never ends, as fast as the client reads
//                   it, until the client closes the connection
//   "close": true   close the connection without answering (the request is not carried out)
//   Except with "close", the request is carried out as usual (state changes included); the fault
//   only shapes or delays its answer.
//   For the tool:
//   "exit": N       end with exit code N without carrying out the command
//   "output": "..." print this text instead of the command's own output (the command is not carried
//                   out; the exit code is "exit", or 0)
//   "refuse": true  the account is refused as if the password were wrong
//   "delayMs": N    hang N ms before doing anything (a runner's time-out can end it meanwhile)
//   "holdUntil": "NAME"  hang (the tool) or hold the answer (HTTP) until the file <root>/NAME exists (at most ten
//                   minutes, while <root> does), then go on as the other members say; NAME is a plain file
//                   name. A test releases it when it has seen what must happen meanwhile. For "stop": the
//                   listeners are closed at once, the open connections only once the gate opens.
//
// Counting: every request or run that a name matches counts once for that name. The counts live in
// <root>/faults.counts.json and start again whenever faults.json is replaced.
#include "SimState.h"

#include <QDeadlineTimer>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace sim {

struct Fault {
    bool active = false;
    std::optional<int> status;
    std::optional<QByteArray> body;
    QByteArray contentType;
    QStringList drop;
    ojson set;
    int delayMs = 0;
    QString holdUntil;  // the tool's gate file under the root; empty: none
    int stallMs = -1;
    QString stallPart = "headers";
    int trickleMs = 0;
    bool endless = false;
    bool close = false;
    bool refuse = false;
    std::optional<int> exitCode;
    std::optional<QString> output;
};

// The fault for one HTTP request, counted as a match; inactive when none applies.
Fault takeHttpFault(const Paths& paths, const QString& method, const QString& path);
// The fault for one run of the tool, given its command words.
Fault takeToolFault(const Paths& paths, const QStringList& commandWords);
// The fault for the simulator's own stop.
Fault takeStopFault(const Paths& paths);

// A run or answer held by "holdUntil" waits while this holds: its gate is shut, the root still stands (a
// test that ended without opening the gate takes the root with it) and `limit` has not expired.
constexpr int kHoldLimitMs = 600000;
bool gateShut(const QString& gate, const QString& root, const QDeadlineTimer& limit);

// Applies "drop" and "set" to a JSON answer.
void reshape(ojson& answer, const Fault& fault);

}  // namespace sim
