#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/CFrameClock.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One row per recorded BOOTP request. The list is bounded: the request that arrives when it
// is full first drops the oldest kTrimRows rows in one step.
//
// A window turns on batching: rows are then kept (count(), row(), text() have them at once)
// but announced to views (rowCount(), rowsInserted) together, once per frame, so that a storm
// of requests costs one insertion and one repaint per frame rather than one per request. The
// frame is the window's (UseFrameClock), so that the rows and whatever else changed with them
// are painted together.
// Without it, as in the headless server, each row is announced as it comes.
class CRequestHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColType = 0,
        ColTime = 1,
        ColMac = 2,
        ColIp = 3,
        ColTransactionId = 4,
        ColMessage = 5, // BOOTP, or the DHCP message type: DISCOVER, REQUEST, ...
        ColAnswer = 6,  // what was sent back: BOOTREPLY, OFFER, ACK, NAK, or none
        ColumnCount = 7
    };
    static constexpr int kColumnWidths[ColumnCount] = {40, 60, 130, 110, 100, 80, 80};
    // The widest texts each column usually shows, which it opens wide enough for.
    static constexpr const char* kColumnSamples[ColumnCount][2] = {
        {"", ""},
        {"00:00:00", ""},
        {"DD-DD-DD-DD-DD-DD", "00-00-00-00-00-00"},
        {"255.255.255.255", ""},
        {"4294967295", ""},
        {"DISCOVER", "RELEASE"},
        {"BOOTREPLY", ""}};
    static constexpr int kMaxRows = 65536;
    // Dropped together, so that a full list pays for one removal per kTrimRows requests.
    static constexpr int kTrimRows = 4096;
    static_assert(kTrimRows > 0 && kTrimRows <= kMaxRows);

    // Image index of the "Type" column: a question mark, or the maker's I/O module.
    enum Image { ImageOtherMaker = 0, ImageMakerDevice = 1 };
    // The role that carries the image index of column 0; the window maps it to a picture.
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    // A request as it was heard; its texts are made when they are shown or written.
    struct Row {
        int m_nImage = ImageOtherMaker;
        QString m_strTime; // made once a second and shared by the rows of that second
        MacAddress m_mac;
        // The bound address, or the request's own; none leaves the column empty.
        std::optional<Ipv4Address> m_ip;
        std::uint32_t m_nTransactionId = 0;
        // The system's index of the interface the request came in on (0 when not known);
        // not shown, it lets an assignment start on the device's own link.
        int m_nInterfaceIndex = 0;
        // What was asked (BOOTP, DISCOVER, ...) and what was sent back (BOOTREPLY, OFFER,
        // ..., none); empty for rows made elsewhere.
        QString m_strMessage = QString();
        QString m_strAnswer = QString();
    };

    explicit CRequestHistoryModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The rows kept, announced or not.
    int count() const { return int(m_rows.size()); }
    const Row& row(int index) const { return m_rows[index]; }
    QString text(int row, int column) const { return Text(m_rows[row], column); }
    // What a row shows in a column, as the view and the files have it.
    static QString Text(const Row& row, int column);

    // Appends a row, dropping the oldest kTrimRows first when the list already holds kMaxRows.
    // Returns the new row's index.
    int AppendRequestRow(Row row);
    void ClearRequestRows();

    // Announces rows at most once per frame from now on.
    void SetBatching(bool on);
    // Announces at the ticks of this clock rather than of one of the model's own.
    void UseFrameClock(CFrameClock& clock);
    // Announces the rows kept since the last announcement now.
    void AnnounceRows();
    bool HasUnannouncedRows() const { return m_nAnnounced < count(); }

private:
    std::vector<Row> m_rows;
    int m_nAnnounced = 0; // the rows views know of: always the first ones
    bool m_bBatching = false;
    CFrameClock m_ownClock;
    CFrameClock* m_clock = &m_ownClock;
    QMetaObject::Connection m_tick;
};
