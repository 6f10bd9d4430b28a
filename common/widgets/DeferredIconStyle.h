#pragma once

#include <QProxyStyle>

// The programs' style: the desktop's own, except that the standard icons are read from their
// image files only when first drawn. A menu bar asks for its overflow arrow as it is made, and
// reading that loads Qt's image format plugins, which the first frame does not need.
class DeferredIconStyle : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
