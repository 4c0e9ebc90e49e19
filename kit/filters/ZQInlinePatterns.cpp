/*
 * Compiles the regular expressions for mail autolinks, character entities, comments, CDATA
 * sections and processing instructions, and fills the set of known link schemes. All of it is
 * built in the constructor, and shared() hands out one constant instance. Apart from the entity
 * pattern, the expressions leave out the opening "<" or "<!", so they apply to the text that
 * follows it.
 */
#include "kit/filters/ZQInlinePatterns.h"

const ZQInlinePatterns& ZQInlinePatterns::shared()
{
    // Built on the first call, and C++ guarantees a single initialisation even when threads race;
    // later calls skip the compiling.
    static const ZQInlinePatterns patterns;
    return patterns;
}

const plat::CharacterSet& ZQInlinePatterns::blank()
{
    return plat::CharacterSet::whitespaceAndNewline();
}

ZQInlinePatterns::ZQInlinePatterns()
{
    // Lets "." match line breaks too, so comments, CDATA sections and instructions can run over
    // several lines.
    const unsigned dotAll = plat::RegexDotMatchesLineSeparators;
    mailP = plat::Regex::create(
        QStringLiteral("^[a-zA-Z0-9.!#$%&'*+\\/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
                       "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*>"),
        dotAll);
    // Only the form is checked, so an unknown name such as "&foo;" matches too. The group leaves
    // out "&" and ";": "&#65;" captures "#65".
    entityP = plat::Regex::create(QStringLiteral("^&(#[0-9]{1,8}|#[xX][a-fA-F0-9]{1,8}|[a-zA-Z0-9]+);"));
    // The lookahead stops the body at its first "--", which must then begin "-->". So "--a-->"
    // captures "a", while "--a--b-->" does not match.
    commentP = plat::Regex::create(QStringLiteral("^--((?:(?!--).)*)-->"), dotAll);
    // The lazy ".*?" ends the section at the first "]]>" instead of running on to a later one.
    cdataP = plat::Regex::create(QStringLiteral("\\[CDATA\\[.*?]]>"), dotAll);
    piP = plat::Regex::create(QStringLiteral("\\?.*?\\?>"), dotAll);

    // Entries holding ".", "-" or a blank can never match a scheme name (letters
    // and digits only); they are kept so that the list reads as published.
    static const char* const schemes[] = {
        "coap", "doi", "javascript", "aaa", "aaas", "about", "acap", "cap", "cid", "crid", "data", "dav", "dict",
        "dns", "file", "ftp", "geo", "go", "gopher", "h323", "http", "https", "iax", "icap", "im", "imap", "info",
        "ipp", "iris", "iris.beep", "iris.xpc", "iris.xpcs", "iris.lwz", "ldap", "mailto", "mid", "msrp", "msrps",
        "mtqp", "mupdate", "news", "nfs", "ni", "nih", "nntp", "opaquelocktoken", "pop", "pres", "rtsp", "service",
        "session", "shttp", "sieve", "sip", "sips", "sms", "snmp", "soap.beep", "soap.beeps", "tag", "tel",
        "telnet", "tftp", "thismessage", "tn3270", "tip", "tv", "urn", "vemmi", "ws", "wss", "xcon", "xcon-userid",
        "xmlrpc.beep", "xmlrpc.beeps", "xmpp", "z39.50r", "z39.50s", "adiumxtra", "afp", "afs", "aim", "apt",
        "attachment", "aw", "beshare", "bitcoin", "bolo", "callto", "chrome", "chrome-extension",
        "com-eventbrite-attendee", "content", "cvs", "dlna-playsingle", "dlna-playcontainer", "dtn", "dvb", "ed2k",
        "facetime", "feed", "finger", "fish", "gg", "git", "gizmoproject", "gtalk", "hcp", "icon", "ipn", "irc",
        "irc6", "ircs", "itms", "jar", "jms", "keyparc", "lastfm", "ldaps", "magnet", "maps", "market", " message",
        "mms", "ms-help", "msnim", "mumble", "mvn", "notes", "oid", "palm", "paparazzi", "platform", "proxy", "psyc",
        "query", "res", "resource", "rmi", "rsync", "rtmp", "secondlife", "sftp", "sgn", "skype", "smb", "soldat",
        "spotify", "ssh", "steam", "svn", "teamspeak", "things", "udp", "unreal", "ut2004", "ventrilo",
        "view-source", "webcal", "wtai", "wyciwyg", "xfire", "xri", "ymsgr"};
    for (const char* scheme : schemes)
        m_schemes.insert(QString::fromLatin1(scheme));
}
