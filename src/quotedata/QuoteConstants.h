/*
 * Defines std::string constants at global scope, grouped by use, with no types or functions. They
 * are built at run time during static initialisation, in the order written, so they are ready for
 * later globals of the same source file. Code that runs from another file's static initialiser may
 * come before them and must not read them. The names are in no namespace, so an including file
 * cannot define its own globals with the same names.
 */
#pragma once

// The terminal's shared text constants. Each including source file gets its
// own copy of every constant (internal linkage); the copies are equal and are
// never changed after static initialisation. Of the whole set the quote
// client reads only kAllCodes, the all-codes placeholder of whole-market
// block-trade requests.

#include <string>

// Digit texts. "12" stands before "11" and there is no "10": the order is
// the shared header's own.
const std::string kNum0 = "0";
const std::string kNum1 = "1";
const std::string kNum2 = "2";
const std::string kNum3 = "3";
const std::string kNum4 = "4";
const std::string kNum5 = "5";
const std::string kNum6 = "6";
const std::string kNum7 = "7";
const std::string kNum8 = "8";
const std::string kNum9 = "9";
// As texts these do not sort by number: "9" comes after "12". They suit equality tests, not range
// checks.
const std::string kNum12 = "12";
const std::string kNum11 = "11";
const std::string kNum13 = "13";
const std::string kNum14 = "14";
const std::string kNum15 = "15";
const std::string kNum16 = "16";
const std::string kNum17 = "17";
const std::string kNum18 = "18";
const std::string kNum19 = "19";

// Markers.
const std::string kSystemText = "\xE7\xB3\xBB\xE7\xBB\x9F";  // "系统", system
// Six characters long, like the repo codes below, but made of letters, so it cannot equal an
// all-digit code.
const std::string kAllCodes = "XXXXXX";
// In yyyymmdd form text order is calendar order, so "20300102" sorts before this mark. It is not a
// maximum: "20990102" sorts after it.
const std::string kFarFutureDate = "20990101";
// Four underscores; kDirNone further down is a single one, so the two never compare equal.
const std::string kUnderscores = "____";

// Service keys.
const std::string kSvcKpLogin = "kp_login";
// In the service, risk-control and ITSM groups each capital after the group prefix starts a new
// underscore-separated word: KpLogout gives "kp_logout", while Tradingmonitor stays one word.
const std::string kSvcKpLogout = "kp_logout";
const std::string kSvcFutureTrade = "future_trade";
const std::string kSvcFutureQuote = "future_quote";
const std::string kSvcStockTrade = "stock_trade";
const std::string kSvcStockQuote = "stock_quote";
const std::string kSvcProxy = "proxy";
const std::string kSvcWebservice = "webservice";
const std::string kSvcManagerservice = "managerservice";
const std::string kSvcTradingmonitor = "tradingmonitor";
const std::string kSvcRiskcontrol = "riskcontrol";
const std::string kSvcIndexservice = "indexservice";
const std::string kSvcBrokerservice = "brokerservice";

// Risk-control keys: each base key, then its polling and test forms.
const std::string kRcAcc = "rc_acc";
// The base key is a prefix of its two other forms, so a prefix test for "rc_acc" matches all
// three. Compare whole keys to tell them apart.
const std::string kRcAccPolling = "rc_acc_polling";
const std::string kRcAccTest = "rc_acc_test";
const std::string kRcPd = "rc_pd";
const std::string kRcPdPolling = "rc_pd_polling";
const std::string kRcPdTest = "rc_pd_test";
const std::string kRcGd = "rc_gd";
const std::string kRcGdPolling = "rc_gd_polling";
const std::string kRcGdTest = "rc_gd_test";
const std::string kRcGrp = "rc_grp";
const std::string kRcGrpPolling = "rc_grp_polling";
const std::string kRcGrpTest = "rc_grp_test";
const std::string kRcPrdgrp = "rc_prdgrp";
const std::string kRcPrdgrpPolling = "rc_prdgrp_polling";
const std::string kRcPrdgrpTest = "rc_prdgrp_test";
// "rc_pd" is also a prefix of this key and its forms, so a prefix search for kRcPd finds six keys
// from two groups.
const std::string kRcPdu = "rc_pdu";
const std::string kRcPduPolling = "rc_pdu_polling";
const std::string kRcPduTest = "rc_pdu_test";
// Differs from "rc_pd" only in the order of the last two letters, so a swap gives another valid
// key rather than an unknown one.
const std::string kRcDp = "rc_dp";
const std::string kRcDpPolling = "rc_dp_polling";
const std::string kRcDpTest = "rc_dp_test";

// Separators.
const std::string kEmptyText = "";
const std::string kBar = "|";
const std::string kEmptyText2 = "";

// ITSM keys.
const std::string kItsmAccountGroup = "qz_itsm_account_group";
// This text is the front part of kItsmAccountGroup, as kItsmProduct is of kItsmProductGroup. Match
// such keys as a whole, or test the longer one first.
const std::string kItsmAccount = "qz_itsm_account";
const std::string kItsmAsset = "qz_itsm_asset";
const std::string kItsmAuthTemplate = "qz_itsm_auth_template";
const std::string kItsmCategory = "qz_itsm_category";
const std::string kItsmCredit = "qz_itsm_credit";
const std::string kItsmDataStatistics = "qz_itsm_data_statistics";
const std::string kItsmDepartment = "qz_itsm_department";
const std::string kItsmGradefund = "qz_itsm_gradefund";
const std::string kItsmInstitution = "qz_itsm_institution";
const std::string kItsmInstrumentFee = "qz_itsm_instrument_fee";
const std::string kItsmLoanRepurchase = "qz_itsm_loan_repurchase";
const std::string kItsmLogin = "qz_itsm_login";
const std::string kItsmPlatformAndBroker = "qz_itsm_platform_and_broker";
const std::string kItsmProductGroup = "qz_itsm_product_group";
const std::string kItsmProduct = "qz_itsm_product";
const std::string kItsmQuoterSource = "qz_itsm_quoter_source";
const std::string kItsmRcapproval = "qz_itsm_rcapproval";
const std::string kItsmRcglobal = "qz_itsm_rcglobal";
const std::string kItsmRctemplate = "qz_itsm_rctemplate";
const std::string kItsmRole = "qz_itsm_role";
const std::string kItsmSysLog = "qz_itsm_sys_log";
const std::string kItsmSysSetting = "qz_itsm_sys_setting";
const std::string kItsmSysStatus = "qz_itsm_sys_status";
const std::string kItsmSysTopology = "qz_itsm_sys_topology";
const std::string kItsmTradedate = "qz_itsm_tradedate";
const std::string kItsmUser = "qz_itsm_user";
const std::string kItsmUtils = "qz_itsm_utils";
const std::string kItsmWelcome = "qz_itsm_welcome";
const std::string kItsmRcreport = "qz_itsm_rcreport";
const std::string kItsmDistribute = "qz_itsm_distribute";
const std::string kItsmPortfoli = "qz_itsm_portfoli";
const std::string kItsmValuation = "qz_itsm_valuation";
// A prefix test tells this from kItsmPortfoli, because "new" follows "qz_itsm_" directly; a search
// for "portfoli" finds both.
const std::string kItsmNewportfoli = "qz_itsm_newportfoli";
const std::string kItsmOtcdata = "qz_itsm_otcdata";
const std::string kItsmBondinfoDetail = "qz_itsm_bondinfo_detail";

// Trade directions.
const std::string kDirBuy = "buy";
const std::string kDirSell = "sell";
const std::string kDirPos = "pos";
const std::string kDirCompact = "compact";
// The combined directions are plain joins without a separator: kDirBuy + kDirPos equals this text.
// A prefix test for "buy" therefore matches it too.
const std::string kDirBuypos = "buypos";
const std::string kDirSellpos = "sellpos";
const std::string kDirNone = "_";

// Repo codes: Shanghai and Shenzhen treasury repos, then the 206 and 13198x
// series, with the separator between the two halves.
const std::string kRepo204001 = "204001";
// In the 204 series the last three digits are the term in days, so 204007 runs 7 days and 204182
// runs 182.
const std::string kRepo204002 = "204002";
const std::string kRepo204003 = "204003";
const std::string kRepo204004 = "204004";
const std::string kRepo204007 = "204007";
const std::string kRepo204014 = "204014";
const std::string kRepo204028 = "204028";
const std::string kRepo204091 = "204091";
const std::string kRepo204182 = "204182";
// The Shenzhen codes do not show their term. They are listed by term in step with the nine 204
// codes above: 131810 is 1 day like 204001, and 131801 is 7 days like 204007. Sorting them by
// number would lose that match.
const std::string kRepo131810 = "131810";
const std::string kRepo131811 = "131811";
const std::string kRepo131800 = "131800";
const std::string kRepo131809 = "131809";
const std::string kRepo131801 = "131801";
const std::string kRepo131802 = "131802";
const std::string kRepo131803 = "131803";
const std::string kRepo131805 = "131805";
const std::string kRepo131806 = "131806";
// The codes hold digits only, so a text joined with this separator can be split at it without
// ambiguity.
const std::string kRepoSeparator = "/";
const std::string kRepo206001 = "206001";
const std::string kRepo206007 = "206007";
const std::string kRepo206014 = "206014";
const std::string kRepo206021 = "206021";
const std::string kRepo206030 = "206030";
const std::string kRepo206090 = "206090";
const std::string kRepo206180 = "206180";
const std::string kRepo206270 = "206270";
const std::string kRepo206365 = "206365";
// This series runs from 131981 to 131989 without a gap, whereas the 1318 list above skips 131804,
// 131807 and 131808, so those codes cannot be produced by counting up.
const std::string kRepo131981 = "131981";
const std::string kRepo131982 = "131982";
const std::string kRepo131983 = "131983";
const std::string kRepo131984 = "131984";
const std::string kRepo131985 = "131985";
const std::string kRepo131986 = "131986";
const std::string kRepo131987 = "131987";
const std::string kRepo131988 = "131988";
const std::string kRepo131989 = "131989";

// Currency codes, ISO 4217 numeric (leading zeros kept).
const std::string kCurrencyCNY = "156";
const std::string kCurrencyUSD = "840";
const std::string kCurrencyHKD = "344";
const std::string kCurrencyCAD = "124";
const std::string kCurrencyJPY = "392";
// The code has to stay text: read as a number it becomes 36, and printed again as "36" it no
// longer matches. It is the only one in this list that starts with a zero.
const std::string kCurrencyAUD = "036";
const std::string kCurrencyCHF = "756";
const std::string kCurrencyGBP = "826";
const std::string kCurrencySGD = "702";
const std::string kCurrencyNZD = "554";
const std::string kCurrencyMOP = "446";
const std::string kCurrencyKRW = "410";
const std::string kCurrencyEUR = "978";
