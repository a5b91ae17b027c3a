/*
 * Fills a weighing record with fixed texts and wraps it in a request.
 */
#include "service/TestRecord.h"

namespace TALUN_0602 {

std::unique_ptr<IM_CARWGHT> testWeighingRecord()
{
    auto record = std::make_unique<IM_CARWGHT>();
    record->SHNUMBER = u"'1000000499'";
    record->MNGST = u"'I'";
    record->STSFD = u"'1'";
    record->VEHICLE = u"'0001000473'";
    record->VWGHT = u"'5600'";
    record->VWGDT = u"'20061031'";
    record->VWGTM = u"'114449'";
    record->MWGHT = u"'23000'";
    record->MWGDT = u"'20061031'";
    record->MWGTM = u"'114608'";
    // Consistent with the weights above: 23000 less 5600 is 17400.
    record->JWGHT = u"'17400'";
    record->JWGDT = u"'20061031'";
    record->JWGTM = u"'114608'";
    return record;
}

std::unique_ptr<TALUN_0602_Req> testRequest()
{
    auto request = std::make_unique<TALUN_0602_Req>();
    // The raw pointer passes to the request, whose destructor deletes the record.
    request->IM_CARWGHT = testWeighingRecord().release();
    return request;
}

} // namespace TALUN_0602
