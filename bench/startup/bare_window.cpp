// The floor for the start-up benchmark: a Qt widget program with a main window, a status text and
// a button, and nothing behind them.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("Ready For Sync!")));
    layout->addWidget(new QPushButton(QStringLiteral("&Quit")));
    window.setCentralWidget(central);
    window.show();
    return app.exec();
}
