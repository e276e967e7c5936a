#pragma once

#include "ui/CMessageSink.h"

#include <QStringList>

// Keeps every message a window raised, instead of showing it.
class RecordingMessageSink : public CMessageSink {
public:
    void Warning(QWidget*, const QString& caption, const QString& text) override {
        captions << caption;
        texts << text;
    }
    QStringList captions;
    QStringList texts;
};
