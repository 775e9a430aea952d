#pragma once
#include "TestEnv.h"

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>
#include <optional>

namespace testenv {

// The value of a script in a page; nothing when the page does not answer in time. The answer lands in
// state the callback shares, so one that comes after the time-out writes into nothing freed.
inline std::optional<QVariant> runScript(QWebEnginePage* page, const QString& script, int timeoutMs = 15000,
                                         quint32 world = QWebEngineScript::MainWorld) {
    struct Answer {
        bool done = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, world, [answer](const QVariant& v) {
        answer->value = v;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, scaled(timeoutMs))) return std::nullopt;
    return answer->value;
}

}  // namespace testenv
