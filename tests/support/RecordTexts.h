// Record files the tests write: a header of IM_CARWGHT's fields and records the demo service accepts.
#pragma once

#include <string>

// A header and `count` records that the demo accepts, numbered from 1.
inline std::string acceptedRecords(int count)
{
    std::string records = "SHNUMBER,MNGST,STSFD,VEHICLE,VWGHT,VWGDT,VWGTM,MWGHT,MWGDT,MWGTM,JWGHT,JWGDT,JWGTM\n";
    for (int i = 1; i <= count; ++i)
        records += std::to_string(i) + ",I,1,V,5600,20061031,114449,23000,20061031,114608,17400,20061031,114608\n";
    return records;
}
