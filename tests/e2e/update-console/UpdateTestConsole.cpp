// The console as it ships, built against the tests' update feed: its address and key come from the
// feed-settings library made at build time (tests/CMakeLists.txt), and the feed's certificate, made at the
// same time, is compiled in as trusted; its standard install folder is the test's. Built and run only by
// the tests; never installed.
#include "app/App.h"
#include "app/WebEngineSetup.h"

#include "FeedTrust.h"

#include "../StandardFolderSeam.h"

#include <QSslCertificate>
#include <QSslConfiguration>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineSetup::beforeApplication();
    takeStandardFolderFromTest();
    App app(argc, argv);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromData(QByteArray(QC_TEST_FEED_CA_PEM), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(ssl);
    return app.run();
}
