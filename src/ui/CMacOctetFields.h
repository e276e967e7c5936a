#pragma once

#include <QObject>
#include <QString>

class QHBoxLayout;
class QLineEdit;
class QWidget;

// The six "Mac Address" fields: letters turn upper case as they are typed, and two
// characters in a field move the focus on to the next one (its text selected, so typing
// replaces it), and from the last one to the control given as after, with nothing selected.
class CMacOctetFields : public QObject {
    Q_OBJECT
public:
    CMacOctetFields(QWidget* parent, QWidget* after);
    QLineEdit* field(int index) const { return m_fields[index]; }
    QString joined(const QString& separator) const;
    // The six fields in one row, "-" between them.
    QHBoxLayout* CreateRow(QWidget* parent) const;

private:
    void OnTextChanged(int index);
    QLineEdit* m_fields[6];
    QWidget* m_after;
};

// True when the text is not empty and every character is a hexadecimal digit.
bool IsHexText(const QString& text);
