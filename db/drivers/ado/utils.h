#pragma once

#include "db/core/interfaces.h"

#include <array>
#include <cstdint>

// The code tables between ADO data types, OLE variant kinds, the library's
// SQL types and the OLE DB schema rowsets.
namespace vekt::db::ado {
/// A GUID as OLE DB writes it.
struct TAdoGuid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  std::array<uint8_t, 8> Data4{};
  bool operator==(const TAdoGuid &) const = default;
};

/// The OLE DB schema rowset {C8B522xx-5CF3-11CE-ADE5-00AA0044773D}.
constexpr TAdoGuid SchemaRowsetGuid(uint8_t xx) {
  return {0xC8B52200u + xx, 0x5CF3, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
}

TDbSQLType AdoTypeToSqlType(int16_t adoType);
int SqlTypeToAdoType(TDbSQLType sqlType);
/// The kind is \p variantType AND 0x0FFF; the array flag counts for bytes only.
int VariantTypeToAdoType(uint16_t variantType);
/// ADO's schema number of an OLE DB schema rowset; -1 for any other GUID.
int SchemaGuidToAdoSchema(const TAdoGuid &guid);
} // namespace vekt::db::ado
