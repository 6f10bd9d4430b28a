/*
 * Postpones loading standard icons until something needs them. standardIcon() returns an icon
 * whose engine remembers only the style, the icon's number and the widget. The engine's painting
 * and size queries go through icon(), which asks the base style once and keeps the result.
 */
#include "DeferredIconStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// Stands for one of the base style's standard icons and asks for it at its first use.
class DeferredIconEngine : public QIconEngine
{
public:
    DeferredIconEngine(QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : m_style(style), m_which(which), m_widget(widget)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // This question cannot be answered without the real icon, so it loads it.
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    // The copy takes the loaded icon along; a copy made before loading asks the style for itself.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon& icon()
    {
        // A separate flag is needed because the style may answer with a null icon, which would
        // otherwise be asked for again at each use. If the style is destroyed before the first
        // use, the icon stays null.
        if (!m_loaded && m_style) {
            m_icon = m_style->standardIcon(m_which, nullptr, m_widget);
            m_loaded = true;
        }
        return m_icon;
    }

    // An icon can outlive the style and the widget it was made for; these pointers then become
    // null instead of dangling.
    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QPointer<const QWidget> m_widget;
    QIcon m_icon;
    bool m_loaded = false;
};

} // namespace

QIcon DeferredIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    // An option lives only for the call: an icon drawn from one is made at once.
    if (option)
        return QProxyStyle::standardIcon(icon, option, widget);
    // The engine must ask the base style: asking this one would return another deferred icon,
    // without end. QIcon takes ownership of the engine.
    return QIcon(new DeferredIconEngine(baseStyle(), icon, widget));
}
