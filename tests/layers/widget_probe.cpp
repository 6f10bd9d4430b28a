// Compiled with one window-free library's usage requirements only: this must fail to find the
// header, since nothing such a library links may bring Qt Widgets.
#include <QWidget>
