#pragma once

#include "ui/CMessageSink.h"

// Message boxes on the screen: a warning icon, an OK button, modal to their owner.
class CQtMessageSink : public CMessageSink {
public:
    void Warning(QWidget* owner, const QString& caption, const QString& text) override;
    bool Question(QWidget* owner, const QString& caption, const QString& text) override;
    void Report(QWidget* owner, const QString& caption, const QString& text, const QString& details,
                bool warning) override;
};

// Messages as lines on standard error, for runs without anyone to press OK.
// Questions are answered No, as nobody is there to say Yes.
class CStderrMessageSink : public CMessageSink {
public:
    void Warning(QWidget* owner, const QString& caption, const QString& text) override;
    bool Question(QWidget* owner, const QString& caption, const QString& text) override;
    void Report(QWidget* owner, const QString& caption, const QString& text, const QString& details,
                bool warning) override;
};
