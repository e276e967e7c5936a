#pragma once

#include <memory>

class CFileChooser;
class CMessageSink;
class CTarnwickModel;
class QWidget;

// Import and Export of the main window: they go through the core's operations; this only
// asks for the file and shows what happened. An import sends nothing: bound devices are
// answered at their next request.
class CTableFiles {
public:
    // owner is the window the file dialogs and the boxes show over.
    CTableFiles(CTarnwickModel& model, CMessageSink& messages, QWidget* owner);
    ~CTableFiles();

    // Where Import... and Export... ask for a file; the system's file dialog unless set.
    void SetFileChooser(CFileChooser* chooser);

    void ImportSetupList();
    void ExportSetupList();
    void ExportRequestHistory();

private:
    CFileChooser& FileChooser();

    CTarnwickModel& m_model;
    CMessageSink& m_messages;
    QWidget* m_owner;
    std::unique_ptr<CFileChooser> m_ownFileChooser;
    CFileChooser* m_pFileChooser = nullptr;
};
