#pragma once

#include "core/CAddressHolder.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CFileChooser;
class CMessageSink;
class CStatusLine;
class CTarnwickModel;
class QWidget;

// Import and Export of the main window: they go through the core's operations; this only
// asks for the file and shows what happened. An import sends no binding: bound devices are
// answered at their next request. While the program looks for its devices, the imported
// addresses are looked at after the import, and its report names those another device holds.
// A file written or read says so in the status line: how many rows, and the file's full path.
class CTableFiles {
public:
    // owner is the window the file dialogs and the boxes show over; status, when given, the
    // line that notes what was written or read, and where.
    CTableFiles(CTarnwickModel& model, CMessageSink& messages, QWidget* owner,
                CStatusLine* status = nullptr);
    ~CTableFiles();

    // Where Import... and Export... ask for a file; the system's file dialog unless set.
    void SetFileChooser(CFileChooser* chooser);

    void ImportSetupList();
    void ExportSetupList();
    void ExportRequestHistory();

private:
    // The imported addresses another device holds.
    struct InUse {
        // Past these, only how many more.
        static constexpr int kMaxListed = 1000;
        bool m_bChecked = false;
        bool m_bProbed = false; // poked, not only looked up in the neighbour table
        std::vector<CAddressHolder::Conflict> m_conflicts;

        // The summary's lines: how many, and how they were looked at.
        QString Summary() const;
        // "10.90.0.20 (bound to 02-54-57-00-00-01): in use by another device (02-...)"
        QStringList Lines() const;
    };

    CFileChooser& FileChooser();
    void Note(const QString& text);
    // The added rows, from firstAdded on, whose address another device holds.
    InUse FindInUse(int firstAdded, int added) const;

    CTarnwickModel& m_model;
    CMessageSink& m_messages;
    QWidget* m_owner;
    CStatusLine* m_status;
    std::unique_ptr<CFileChooser> m_ownFileChooser;
    CFileChooser* m_pFileChooser = nullptr;
};
