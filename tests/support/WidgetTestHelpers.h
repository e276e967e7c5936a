#pragma once

#include "net/CUdpSock.h"
#include "support/QtPrinters.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QStringList>
#include <QTcpServer>
#include <QWidget>

#include <gtest/gtest.h>

// Small helpers the window tests share.
namespace widgettest {

// The text of a window's label, found by object name.
inline QString label(QWidget* w, const char* name) {
    auto* l = w->findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing>");
}

inline QCheckBox* box(QWidget* w, const char* name) {
    auto* b = w->findChild<QCheckBox*>(QLatin1String(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

// A loopback port that nothing listens on: connections to it are refused.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Every text a label showed on screen, in order: a wait that does not return to the event
// loop paints its progress at once, and only a paint shows it to the operator.
class PaintedTexts : public QObject {
public:
    explicit PaintedTexts(QLabel* label) : m_label(label) { label->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_label && event->type() == QEvent::Paint &&
            (texts.isEmpty() || texts.last() != m_label->text()))
            texts << m_label->text();
        return false;
    }
    QStringList texts;

private:
    QLabel* m_label;
};

} // namespace widgettest
