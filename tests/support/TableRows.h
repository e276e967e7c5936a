#pragma once

#include "core/CSetupListModel.h"

#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <cstdint>

// Device table rows from the texts a test writes them in. The table holds values, so each
// text is read here, strictly, once; a text that is no address fails the test that wrote it,
// since no row could ever hold it. An empty mask or gateway is a blank one, as a row made
// before any interface was chosen has.
namespace tablerows {

struct Texts {
    QString mac;
    QString ip;
    QString mask;
    QString gateway;
};

// One address or MAC, read strictly; the empty text is 0.0.0.0, as an address field reads it.
inline Ipv4Address Ip(const QString& text) {
    if (text.isEmpty())
        return Ipv4Address();
    const auto address = Ipv4Address::Parse(text);
    if (!address)
        ADD_FAILURE() << "\"" << text.toStdString() << "\" is no address";
    return address.value_or(Ipv4Address());
}

inline MacAddress Mac(const QString& text) {
    const auto mac = MacAddress::Parse(text);
    if (!mac)
        ADD_FAILURE() << "MAC \"" << text.toStdString() << "\" is no MAC address";
    return mac.value_or(MacAddress());
}

inline TableAddress Blankable(const QString& text, const char* what) {
    if (text.isEmpty())
        return TableAddress();
    const auto address = Ipv4Address::Parse(text);
    if (!address)
        ADD_FAILURE() << what << " \"" << text.toStdString() << "\" is no address";
    return address.value_or(Ipv4Address());
}

inline SetupEntry Entry(const Texts& texts) {
    const auto ip = Ipv4Address::Parse(texts.ip);
    if (!ip)
        ADD_FAILURE() << "IP \"" << texts.ip.toStdString() << "\" is no address";
    return {Mac(texts.mac), ip.value_or(Ipv4Address()), Blankable(texts.mask, "mask"),
            Blankable(texts.gateway, "gateway")};
}

inline std::uint32_t Xid(const QString& text) {
    bool ok = false;
    const std::uint32_t value = text.toUInt(&ok);
    if (!ok)
        ADD_FAILURE() << "transaction ID \"" << text.toStdString() << "\" is no number";
    return value;
}

inline void Append(CSetupListModel& list, const Texts& texts, const QString& xid) {
    list.AppendSetupRow(Entry(texts), Xid(xid));
}

inline void Append(CSetupListModel::Contents& contents, const Texts& texts, const QString& xid) {
    contents.Append(Entry(texts), Xid(xid));
}

inline void Replace(CSetupListModel& list, int index, const Texts& texts, const QString& xid) {
    list.ReplaceSetupRow(index, Entry(texts), Xid(xid));
}

// What the view shows of a row, column by column.
using Shown = std::array<QString, CSetupListModel::ColumnCount>;
inline Shown ShownRow(const CSetupListModel& list, int row) {
    Shown texts;
    for (int column = 0; column < CSetupListModel::ColumnCount; ++column)
        texts[std::size_t(column)] = list.text(row, column);
    return texts;
}

} // namespace tablerows
