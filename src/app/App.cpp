#include "app/App.h"

#include <QMessageBox>
#include <exception>
#include <typeinfo>

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("quorvel-console");
    setApplicationDisplayName("Quorvel Console");
    setApplicationVersion("1.0.27");
}

App* App::instance() { return static_cast<App*>(QCoreApplication::instance()); }

bool App::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Event_UnhandledException(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what()));
    } catch (...) {
        Event_UnhandledException("unknown exception", QString());
    }
    return true;
}

void App::Event_UnhandledException(const QString& typeName, const QString& stack) {
    QMessageBox::critical(nullptr, applicationDisplayName(), typeName + "\n\n" + stack);
    exit(1);
}
