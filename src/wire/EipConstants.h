#pragma once

#include "common/Ports.h"

#include <cstdint>

// The numbers of the EtherNet/IP encapsulation and of the CIP objects that the program and
// the simulator both speak. Kept in one place so that a device and its client cannot drift.
namespace eip {

// A device is taken for one of the maker's EtherNet/IP adapters when attribute 160 of class
// 0x70, instance 1, holds this value.
inline constexpr std::uint16_t EipDeviceIdent = 0x5457;

inline constexpr std::uint16_t kTcpPort = ports::kEtherNetIp;
// ListIdentity is also asked and answered by UDP, on the same port number.
inline constexpr std::uint16_t kUdpPort = ports::kEtherNetIp;

// Encapsulation commands.
inline constexpr std::uint16_t kCmdNop = 0x0000;
inline constexpr std::uint16_t kCmdListServices = 0x0004;
inline constexpr std::uint16_t kCmdListIdentity = 0x0063;
inline constexpr std::uint16_t kCmdListInterfaces = 0x0064;
inline constexpr std::uint16_t kCmdRegisterSession = 0x0065;
inline constexpr std::uint16_t kCmdUnRegisterSession = 0x0066;
inline constexpr std::uint16_t kCmdSendRRData = 0x006F;
inline constexpr std::uint16_t kCmdSendUnitData = 0x0070;

// Encapsulation status values.
inline constexpr std::uint32_t kEncapSuccess = 0x0000;
inline constexpr std::uint32_t kEncapInvalidCommand = 0x0001;
inline constexpr std::uint32_t kEncapInsufficientMemory = 0x0002;
inline constexpr std::uint32_t kEncapIncorrectData = 0x0003;
inline constexpr std::uint32_t kEncapInvalidSession = 0x0064;
inline constexpr std::uint32_t kEncapInvalidLength = 0x0065;
inline constexpr std::uint32_t kEncapUnsupportedProtocol = 0x0069;

inline constexpr std::uint16_t kEncapProtocolVersion = 1;

// Common packet format item types.
inline constexpr std::uint16_t kItemNullAddress = 0x0000;
inline constexpr std::uint16_t kItemListIdentity = 0x000C;
// The identity item's state byte of a device that runs normally.
inline constexpr std::uint8_t kIdentityStateOperational = 0x03;
inline constexpr std::uint16_t kItemConnectedAddress = 0x00A1;
inline constexpr std::uint16_t kItemConnectedData = 0x00B1;
inline constexpr std::uint16_t kItemUnconnectedData = 0x00B2;

// CIP services.
inline constexpr std::uint8_t kSvcGetAttributesAll = 0x01;
inline constexpr std::uint8_t kSvcReset = 0x05;
inline constexpr std::uint8_t kSvcGetAttributeSingle = 0x0E;
inline constexpr std::uint8_t kSvcSetAttributeSingle = 0x10;
inline constexpr std::uint8_t kReplyFlag = 0x80;

// CIP classes that the program addresses.
inline constexpr std::uint16_t kClassIdentity = 0x01;
inline constexpr std::uint16_t kClassTcpIpInterface = 0xF5;
inline constexpr std::uint16_t kClassEthernetLink = 0xF6;
inline constexpr std::uint16_t kClassMaker = 0x70;

// Identity object (class 0x01) attributes.
inline constexpr std::uint16_t kAttrVendorId = 1;
inline constexpr std::uint16_t kAttrDeviceType = 2;
inline constexpr std::uint16_t kAttrProductCode = 3;
inline constexpr std::uint16_t kAttrRevision = 4;
inline constexpr std::uint16_t kAttrStatus = 5;
inline constexpr std::uint16_t kAttrSerialNumber = 6;
inline constexpr std::uint16_t kAttrProductName = 7;
inline constexpr std::uint16_t kAttrReleaseDate = 104;

// TCP/IP Interface object (class 0xF5) attributes.
inline constexpr std::uint16_t kAttrInterfaceStatus = 1;
inline constexpr std::uint16_t kAttrConfigurationCapability = 2;
inline constexpr std::uint16_t kAttrConfigurationControl = 3;
inline constexpr std::uint16_t kAttrInterfaceConfiguration = 5;
// Configuration Control: the low four bits say where the address comes from.
inline constexpr std::uint32_t kConfigMethodMask = 0x0F;
inline constexpr std::uint32_t kConfigMethodStatic = 0x00;
inline constexpr std::uint32_t kConfigMethodBootp = 0x01;
inline constexpr std::uint32_t kConfigControlBootp = 0x11;
inline constexpr std::uint32_t kConfigControlStatic = 0x10;
// The configuration method alone, without the upper bits.
constexpr std::uint32_t ConfigMethod(std::uint32_t control) {
    return control & kConfigMethodMask;
}

// Ethernet Link object (class 0xF6) attributes, of instance 1, the device's port.
inline constexpr std::uint16_t kAttrInterfaceSpeed = 1;
inline constexpr std::uint16_t kAttrInterfaceFlags = 2;
inline constexpr std::uint16_t kAttrPhysicalAddress = 3; // the MAC, six octets in order

// The maker's class 0x70 attributes.
inline constexpr std::uint16_t kAttrRunIdleInput = 13;
inline constexpr std::uint16_t kAttrRunIdleOutput = 14;
inline constexpr std::uint16_t kAttrDeviceIdent = 160;

// CIP general status codes.
inline constexpr std::uint8_t kCipSuccess = 0x00;
inline constexpr std::uint8_t kCipResourceUnavailable = 0x02;
inline constexpr std::uint8_t kCipPathSegmentError = 0x04;
inline constexpr std::uint8_t kCipPathDestinationUnknown = 0x05;
inline constexpr std::uint8_t kCipServiceNotSupported = 0x08;
inline constexpr std::uint8_t kCipInvalidAttributeValue = 0x09;
inline constexpr std::uint8_t kCipAttributeNotSettable = 0x0E;
inline constexpr std::uint8_t kCipNotEnoughData = 0x13;
inline constexpr std::uint8_t kCipAttributeNotSupported = 0x14;
inline constexpr std::uint8_t kCipTooMuchData = 0x15;
inline constexpr std::uint8_t kCipObjectDoesNotExist = 0x16;
inline constexpr std::uint8_t kCipInvalidParameter = 0x20;

} // namespace eip
