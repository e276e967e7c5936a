#pragma once

#include "ui/CMessageSink.h"

#include <QStringList>

#include <deque>

// Keeps every message a window raised, instead of showing it. Questions are answered from
// answers in order, then with defaultAnswer.
class RecordingMessageSink : public CMessageSink {
public:
    void Warning(QWidget* owner, const QString& caption, const QString& text) override {
        Record(owner, caption, text);
    }
    bool Question(QWidget* owner, const QString& caption, const QString& text) override {
        Record(owner, caption, text);
        questions << text;
        if (answers.empty())
            return defaultAnswer;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Report(QWidget* owner, const QString& caption, const QString& text,
                const QString& reportDetails, bool warning) override {
        Record(owner, caption, text);
        details << reportDetails;
        warnings << warning;
    }

    QStringList captions;
    QStringList texts;
    QList<QWidget*> owners;
    QStringList questions;
    QStringList details;  // of each Report, in order
    QList<bool> warnings; // of each Report, in order
    std::deque<bool> answers;
    bool defaultAnswer = false;

private:
    void Record(QWidget* owner, const QString& caption, const QString& text) {
        owners << owner;
        captions << caption;
        texts << text;
    }
};
