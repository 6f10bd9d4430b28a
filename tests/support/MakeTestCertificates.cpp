// make_test_certificates FOLDER: the throw-away authority and server certificate of
// TestCertificates, for daemons that scripts start before a test runs (scripts/ftp-daemons.sh).
#include "LoopbackServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: make_test_certificates FOLDER\n");
        return 2;
    }
    const TestCertificates made = TestCertificates::make(arguments.at(1));
    if (!made.error.isEmpty()) {
        std::fprintf(stderr, "make_test_certificates: %s\n", qPrintable(made.error));
        return 1;
    }
    return 0;
}
