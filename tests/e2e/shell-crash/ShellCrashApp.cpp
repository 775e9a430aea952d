// The console as it ships, plus one event handler that throws once the main window shows: the
// crash-report test runs it to see the last resort at work. It prints the report box's text on
// standard output and dismisses the box as a user would; its standard install folder is the test's.
// Built only with the tests.
#include "app/App.h"
#include "app/WebEngineSetup.h"
#include "server/PreferencesModule.h"

#include "../StandardFolderSeam.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>

namespace {

class FailingHandler : public QObject {
public:
    bool event(QEvent* e) override {
        // What an exception says can quote outside input, tags and all.
        if (e->type() == QEvent::User) throw std::runtime_error("the handler failed <b>here</b>");
        return QObject::event(e);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineSetup::beforeApplication();
    takeStandardFolderFromTest();
    App app(argc, argv);
    FailingHandler failing;
    QTimer::singleShot(1500, &failing, [&failing] { QCoreApplication::postEvent(&failing, new QEvent(QEvent::User)); });

    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&watch] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->objectName() != "UnhandledExceptionMessage") continue;
            watch.stop();
            std::printf("BOX-TEXT-BEGIN\n%s\nBOX-TEXT-END\n", box->text().toUtf8().constData());
            std::printf("BOX-INFO %s\n", box->informativeText().toUtf8().constData());
            // How the box's labels read their texts: as written, or as markup where they look like it.
            for (const QLabel* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    std::printf("BOX-LABEL-FORMAT %d\n", int(label->textFormat()));
            // The preferences file as it is while the report shows; the quit that follows saves it anew.
            struct stat st {};
            const QByteArray path = PreferencesModule::Preferences().fileName().toLocal8Bit();
            std::printf("PREFS-INODE-AT-BOX %llu\n",
                        stat(path.constData(), &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0ULL);
            std::fflush(stdout);
            // Dismissed a moment later, as a reader would.
            QTimer::singleShot(300, box, [box] { box->accept(); });
            return;
        }
    });
    watch.start();
    return app.run();
}
