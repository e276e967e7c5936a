#pragma once

#include "common/MacAddress.h"

#include <QObject>
#include <QString>

#include <optional>

class QHBoxLayout;
class QLineEdit;
class QWidget;

// The six "Mac Address" fields: letters turn upper case as they are typed, and two
// characters in a field move the focus on to the next one (its text selected, so typing
// replaces it), and from the last one to the control given as after, with nothing selected.
// A separator ('-', ':', '.' or a space) typed after one or two digits moves on the same way
// and is not kept; the one that follows two digits has been taken by their move already. A
// whole MAC typed or pasted into a field, in any of the forms MacAddress::Parse reads, fills
// all six and moves on to after. A Tab pressed right after such a move into an empty control
// is taken as the operator's own move to it, already made, and goes nowhere: the control the
// typing went on to is not skipped.
class CMacOctetFields : public QObject {
    Q_OBJECT
public:
    CMacOctetFields(QWidget* parent, QWidget* after);
    QLineEdit* field(int index) const { return m_fields[index]; }
    QString joined(const QString& separator) const;
    // The six fields in one row, "-" between them.
    QHBoxLayout* CreateRow(QWidget* parent) const;

    // The MAC, when every field holds one or two hex digits.
    std::optional<MacAddress> value() const;
    bool isEmpty() const;
    void setValue(const MacAddress& mac);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTextChanged(int index);
    void MoveOn(int index);
    // Gives target the focus, and notes it for the Tab that may follow when it is empty.
    void JumpTo(QWidget* target);
    QLineEdit* m_fields[6];
    QWidget* m_after;
    int m_movedOnTo = -1;          // the field two digits just moved the focus to
    QWidget* m_jumpedTo = nullptr; // the empty control a move just gave the focus to
    bool m_filling = false;
};

// True when the text is not empty and every character is a hexadecimal digit.
bool IsHexText(const QString& text);
