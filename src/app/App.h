#pragma once
#include <QApplication>

// The console's single application object. notify() is the one place where an exception that escaped an
// event handler is caught, so it never unwinds through the Qt event loop.
class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // Last resort for an exception nothing handled: report it, then quit with a failure code.
    void Event_UnhandledException(const QString& typeName, const QString& stack);
    static App* instance();
};
