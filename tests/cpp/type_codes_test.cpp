// The names of the type codes against the numbers Python callers hold and the classes the
// module registers under them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "wrapper_ftopy.hpp"

namespace {

using wrapper_ftopy::code_number;
using wrapper_ftopy::kind_t;
using wrapper_ftopy::no_base;
using wrapper_ftopy::Type_code;
using enum Type_code;

// Checks one code three ways: the number code_number gives it, the class name kind_t registers
// under it, and its base code. The base is expected to be no_base unless one is passed.
template <Type_code Code>
void expect_kind(std::int32_t number, std::string_view class_name, Type_code base = no_base) {
    SCOPED_TRACE(class_name);
    EXPECT_EQ(code_number(Code), number);
    EXPECT_EQ(std::string_view(kind_t<Code>::class_name), class_name);
    EXPECT_EQ(kind_t<Code>::base, base);
}

// Numbers run from 0 to 43 in the order listed here, and each name must keep exactly the number
// given, since Python callers hold those numbers. A class name differing from its code name fails
// through the trace.
TEST(type_codes, each_name_keeps_its_number_and_stands_for_its_python_class) {
    // No base is passed for CSimulation, so the default no_base is expected.
    expect_kind<CSimulation>(0, "CSimulation");
    // Only two codes name a base, each the code just before it. This forms the chain CSimulation,
    // COptiSimulation, CForecastSimulation; every other code is checked against no_base.
    expect_kind<COptiSimulation>(1, "COptiSimulation", CSimulation);
    expect_kind<CForecastSimulation>(2, "CForecastSimulation", COptiSimulation);
    expect_kind<CParameter>(3, "CParameter");
    expect_kind<CCorrection>(4, "CCorrection");
    expect_kind<CDegreeDay>(5, "CDegreeDay");
    expect_kind<CFiles>(6, "CFiles");
    expect_kind<CForecastParameter>(7, "CForecastParameter");
    expect_kind<CForecastCorrection>(8, "CForecastCorrection");
    expect_kind<COutputSettings>(9, "COutputSettings");
    expect_kind<COverflow>(10, "COverflow");
    expect_kind<CSnowCorrection>(11, "CSnowCorrection");
    expect_kind<CStorage>(12, "CStorage");
    expect_kind<CDatetime_f>(13, "CDatetime_f");
    expect_kind<CGroundwaterReservoir>(14, "CGroundwaterReservoir");
    expect_kind<CSpinupSettings>(15, "CSpinupSettings");
    expect_kind<CMeteo>(16, "CMeteo");
    expect_kind<CRiver>(17, "CRiver");
    expect_kind<CSnowReservoir>(18, "CSnowReservoir");
    expect_kind<CForecastSettings>(19, "CForecastSettings");
    expect_kind<CInputFormat>(20, "CInputFormat");
    expect_kind<CSimulationSettings>(21, "CSimulationSettings");
    expect_kind<COptimizationSettings>(22, "COptimizationSettings");
    expect_kind<CMetricsWatertable>(23, "CMetricsWatertable");
    expect_kind<CMetricsRiverflow>(24, "CMetricsRiverflow");
    expect_kind<CStates>(25, "CStates");
    expect_kind<CPumpingReservoir>(26, "CPumpingReservoir");
    expect_kind<CPumping>(27, "CPumping");
    expect_kind<CThornthwaiteReservoir>(28, "CThornthwaiteReservoir");
    expect_kind<CProgressiveReservoir>(29, "CProgressiveReservoir");
    expect_kind<CTransferReservoir>(30, "CTransferReservoir");
    expect_kind<CGroundwater>(31, "CGroundwater");
    expect_kind<CWatershed>(32, "CWatershed");
    expect_kind<CTomlError>(33, "CTomlError");
    expect_kind<CTree>(34, "CTree");
    expect_kind<CInput>(35, "CInput");
    expect_kind<COutput>(36, "COutput");
    expect_kind<CStatesCollection>(37, "CStatesCollection");
    expect_kind<CInputCollection>(38, "CInputCollection");
    expect_kind<CForecastOutputCollection>(39, "CForecastOutputCollection");
    expect_kind<COutputCollection>(40, "COutputCollection");
    expect_kind<CModel>(41, "CModel");
    expect_kind<CArrayString>(42, "CArrayString");
    expect_kind<CInfluence>(43, "CInfluence");
}

}  // namespace
