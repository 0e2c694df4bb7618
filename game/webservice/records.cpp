/*
 * Ties each record's fields to their JSON keys for the ReadJson templates that services.cpp calls.
 * The keys are the names on the wire, so their odd spellings must stay as they are.
 */
#include "webservice/records.h"

namespace pendrix {

void JsonRecord(JsonFields& f, RetService& r) {
    f.Text("WithError", r.WithError);
    f.Text("RetMsg", r.RetMsg);
}

void JsonRecord(JsonFields& f, retUser& r) {
    f.Text("UserName", r.UserName);
    f.Text("deviceID", r.deviceID);
    f.Int("profileImageID", r.profileImageID);
    f.Text("email", r.email);
    f.Int("score", r.score);
}

void JsonRecord(JsonFields& f, retWord& r) {
    f.Float("WIDt", r.WIDt);
    f.Text("WWordt", r.WWordt);
    f.Float("WCatIDt", r.WCatIDt);
    f.Text("WDifficultyt", r.WDifficultyt);
    f.Text("catdesc", r.catdesc);
    f.Text("WMultuplier", r.WMultuplier);
}

}  // namespace pendrix
